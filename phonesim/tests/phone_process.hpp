// The tests' simulated phone: starts the phonesim program in a folder of its
// own (flash, report and transcript there, link "com") and stops it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace phonesim::test {

// Runs the phonesim program as a child process with all its files in one folder, and stops it on
// stop or destruction.
class PhoneProcess {
public:
    PhoneProcess(const std::string& program, const std::string& dir, std::vector<std::string> extra = {}) {
        link = dir + "/com";
        flash = dir + "/flash.bin";
        report = dir + "/report.txt";
        transcript = dir + "/transcript.txt";
        std::vector<std::string> args = {program, "--link", link, "--flash", flash, "--create-flash",
                                         "--report", report, "--transcript", transcript, "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // This line is reached only when execv fails; _exit ends the child without running the
            // parent's test code or destructors.
            _exit(127);
        }
        // Waits up to 200 × 20 ms = 4 s for the link to appear, and returns either way.
        for (int i = 0; i < 200 && access(link.c_str(), F_OK) != 0; ++i) usleep(20000);
    }
    // Sends SIGTERM and reaps the child, returning its exit status, or -1 when a signal ended it
    // or it is not running. Because pid_ is reset, the destructor's later call does nothing.
    int stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~PhoneProcess() { stop(); }
    void signal(int sig) const {
        if (pid_ > 0) kill(pid_, sig);
    }
    std::string link, flash, report, transcript;

private:
    pid_t pid_ = -1;
};

}  // namespace phonesim::test
