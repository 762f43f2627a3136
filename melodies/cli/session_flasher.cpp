/*
 * Drives one flashing run at a time through flasher::Session. initFlash resets what the last run
 * left, opens the serial trace if one is asked for, builds the session and connects through an
 * opener for the configured device; flashCheck and flashFile then pass each file on. When the
 * session ends, or connecting fails, endRun keeps the report, closes the port, finishes the
 * progress and flushes the trace, and outcome returns that report. The loader text is chosen once,
 * at construction, and sent with every connect.
 */
#include "cli/session_flasher.hpp"

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/serial_link_posix.hpp"
#include "flasher/loaderfile.hpp"
#include "flasher/tracelink.hpp"

namespace melodies::cli {

class SessionFlasher::RunClock : public flasher::Clock {
public:
    // Milliseconds since this clock was made, on the monotonic steady clock, so changes to the
    // wall clock do not move it.
    std::uint64_t nowMs() override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start_)
                                              .count());
    }
    void sleepMs(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

namespace {

// Enum values are converted by their integer, so the cli enums must list their values in the same
// order as the flasher's.
RunReport reportOf(const flasher::Report& r) {
    RunReport out;
    out.outcome = static_cast<RunOutcome>(static_cast<int>(r.outcome));
    out.step = static_cast<RunStep>(static_cast<int>(r.step));
    out.file = r.file;
    for (const flasher::FileState s : r.files) out.files.push_back(static_cast<FileState>(static_cast<int>(s)));
    out.taken = r.taken;
    out.phoneSaid = r.phoneSaid;
    out.toolReport = r.toolReport;
    return out;
}

}  // namespace

SessionFlasher::SessionFlasher(std::string device, std::string programDir, Progress& progress)
    : device_(std::move(device)), programDir_(std::move(programDir)), progress_(progress), ui_(progress),
      clock_(std::make_unique<RunClock>()) {
    // As flasher.dll: a valid 1000k_cs0.s37 beside the program, else the
    // stand-in carried inside.
    std::ifstream in(programDir_ + "/1000k_cs0.s37", std::ios::binary);
    // The file is used only if checkLoaderFile accepts it; a missing or unreadable file and an
    // invalid one both fall back to the carried loader, and loaderSource_ says which case it was.
    if (in) {
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (auto checked = flasher::checkLoaderFile(bytes.str())) {
            loader_ = std::move(checked->text);
            loaderSource_ = checked->standIn ? "Loader: 1000k_cs0.s37 beside the program (stand-in)"
                                             : "Loader: 1000k_cs0.s37 beside the program";
            return;
        }
        loaderSource_ = "Loader: inside the program (1000k_cs0.s37 here is invalid)";
    } else {
        loaderSource_ = "Loader: the stand-in inside the program";
    }
    loader_ = std::string(carriedLoader());
}

SessionFlasher::~SessionFlasher() = default;

bool SessionFlasher::initFlash(const FlashRun& run) {
    // Clears everything from the previous run, so a run never reports an old port problem, trace
    // path or report.
    session_.reset();
    trace_.reset();
    portProblem_.clear();
    last_ = RunReport{};
    tracePath_.clear();
    const char* variable = std::getenv(linetrace::kVariable);
    // A run that asks for a trace forces the value "1" over the environment's; an empty resolved
    // path means no trace.
    if (run.trace) variable = "1";
    const std::string path = linetrace::resolvePath(variable, programDir_, "melodies", std::time(nullptr));
    if (!path.empty()) {
        std::string error;
        trace_ = linetrace::Writer::open(path, "melodies", &error);
        if (trace_) {
            tracePath_ = trace_->path();
            trace_->note("built-in mode, " + device_ + ", data phase at " + (run.fastSpeed ? "460800" : "115200") +
                         " bit/s");
        } else {
            // A trace that cannot be opened is reported, and the run goes on without it.
            progress_.line("The serial trace cannot be written: " + error);
        }
    }
    progress_.line(loaderSource_);
    session_ = std::make_unique<flasher::Session>(*clock_, ui_, run.english, run.fileCount);
    // The port number the session passes is ignored: every run opens device_, and the reason an
    // open fails is kept for portProblem.
    flasher::LinkOpener open = [this](int) {
        std::string error;
        auto link = openSerialLink(device_, error);
        if (!link) portProblem_ = error;
        return link;
    };
    if (trace_) open = flasher::tracedOpener(std::move(open), *trace_);
    if (session_->connect(open, run.port, run.fastSpeed, loader_)) return true;
    // A failed connect still goes through endRun, so its report becomes the outcome and the port
    // is closed.
    endRun();
    return false;
}

bool SessionFlasher::flashCheck(const std::string& path, const std::string& address) {
    if (!session_) return false;
    const bool same = session_->check(path, address);
    // Once the session has ended, e.g. after an error, the run is closed here and later calls do
    // nothing.
    if (session_->ended()) endRun();
    return same;
}

void SessionFlasher::flashFile(const std::string& path, const std::string& address) {
    if (!session_) return;
    session_->flashFile(path, address);
    if (session_->ended()) endRun();
}

RunReport SessionFlasher::outcome() {
    if (session_) {
        RunReport open = reportOf(session_->report());
        // While a session is still open the run is unfinished, so its report is marked Incomplete.
        open.outcome = RunOutcome::Incomplete;
        open.tracePath = tracePath_;
        return open;
    }
    return last_;
}

void SessionFlasher::endRun() {
    // The report must be taken before the session is destroyed; endRun is only reached with a
    // session present.
    last_ = reportOf(session_->report());
    session_.reset();  // closes the port
    progress_.finish();
    if (trace_) {
        trace_->flush();
        trace_.reset();
    }
    last_.tracePath = tracePath_;
}

}  // namespace melodies::cli
