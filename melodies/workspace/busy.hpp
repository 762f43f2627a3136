// Sets a flag for the lifetime of an operation of the workspace ("Flash!",
// the patch, an extraction), so that a second request meanwhile is turned
// away.
#pragma once

namespace melodies {

class Busy {
public:
    explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
    ~Busy() { flag_ = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    bool& flag_;
};

}  // namespace melodies
