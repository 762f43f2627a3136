// The outcome of a workspace operation that can fail: success, or the text
// the user is shown (the platform's own error text where there is one).
#pragma once

#include <string>
#include <utility>

namespace melodies {

class Status {
public:
    Status() = default;  // success
    static Status failure(std::string message) {
        Status s;
        s.ok_ = false;
        s.message_ = std::move(message);
        return s;
    }
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& message() const { return message_; }

private:
    bool ok_ = true;
    std::string message_;
};

}  // namespace melodies
