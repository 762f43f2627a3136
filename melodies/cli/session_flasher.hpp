// The workspace's Flasher natively: one run of the flasher's built-in
// protocol (its portable core) over a POSIX serial device, with the
// progress on the terminal, the flash loader chosen as flasher.dll chooses
// it, and the serial trace when one is asked for.
#pragma once

#include <memory>
#include <string>

#include "cli/terminal.hpp"
#include "flasher/session.hpp"
#include "linetrace/trace.hpp"
#include "model/flasher.hpp"

namespace melodies::cli {

class SessionFlasher : public Flasher {
public:
    // `device`: the serial device every run opens (the run's port number
    // is not used); `programDir`: where 1000k_cs0.s37 and traces go.
    SessionFlasher(std::string device, std::string programDir, Progress& progress);
    ~SessionFlasher() override;
    bool initFlash(const FlashRun& run) override;
    bool flashCheck(const std::string& path, const std::string& address) override;
    void flashFile(const std::string& path, const std::string& address) override;
    RunReport outcome() override;

    // Why the port could not be opened, when it could not.
    const std::string& portProblem() const { return portProblem_; }
    // Which loader the runs send, in the progress window's words.
    const std::string& loaderSource() const { return loaderSource_; }

private:
    void endRun();

    class RunClock;
    std::string device_;
    std::string programDir_;
    Progress& progress_;
    TerminalFlasherUi ui_;
    std::unique_ptr<RunClock> clock_;
    std::string loader_;
    std::string loaderSource_;
    std::unique_ptr<linetrace::Writer> trace_;
    std::string tracePath_;
    std::unique_ptr<flasher::Session> session_;
    RunReport last_;
    std::string portProblem_;
};

// The loader text of the stand-in this program carries.
std::string_view carriedLoader();

}  // namespace melodies::cli
