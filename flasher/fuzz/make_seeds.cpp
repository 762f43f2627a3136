// Writes the seed corpus of flasher_session_fuzz: runs the protocol against
// the simulated phone in-process (tests/simphone) and records what the
// protocol read between two of its writes, in the fuzz target's input
// format (the first byte picks speed and files, replies separated by '|').
//   flasher_fuzz_seeds <folder>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../tests/recording_ui.hpp"
#include "flasher/session.hpp"
#include "flasher_link.hpp"

// A fault is given by the fields it sets (phonesim::Faults{.silentOn = ...});
// the others keep their "behave" defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace flasher;
using namespace flasher::test;

namespace {

class RecordingLink final : public Link {
public:
    RecordingLink(std::unique_ptr<Link> inner, std::string& out) : inner_(std::move(inner)), out_(out) {}
    int read(std::uint8_t* buffer, std::size_t max, unsigned waitMs) override {
        const int n = inner_->read(buffer, max, waitMs);
        if (n > 0) out_.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        return n;
    }
    bool write(const std::uint8_t* data, std::size_t size) override {
        out_ += '|';
        return inner_->write(data, size);
    }
    bool setSpeed(std::uint32_t baud) override { return inner_->setSpeed(baud); }

private:
    std::unique_ptr<Link> inner_;
    std::string& out_;
};

// Three lines, as the fuzz target's loader: the phone takes any loader that
// it can start (a program in its RAM).
constexpr std::string_view kLoader = "S00600004844521B\r\nS208400000FEFFFFEAD1\r\nS804400000BB\r\n";

struct Case {
    const char* name;
    unsigned pick;
    phonesim::Faults faults;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const Case cases[] = {
        {"slow", 0, {}},
        {"fast", 1, {}},
        {"blocks", 2 | 16, {}},
        {"blocks-fast", 1 | 2 | 16, {}},
        {"missing", 2 | 32, {}},
        {"erase-error", 2, {.eraseErrorAfter = 1}},
        {"error-size", 0, {.errorOn = {"AT##S"}}},
        {"garbage-echo", 0, {.garbageOn = {"AT##L"}}},
        {"lower-echo", 0, {.lowerEchoOn = {"AT##E"}}},
        {"no-next", 2 | 16, {.stallBlock = 2}},
        {"no-ok", 0, {.stallBlock = 2}},  // the first file is one block
        {"sum-error", 0, {.errorOn = {"AT##R"}}},
        {"check", 64 | 2, {}},
        {"check-differs", 64 | 128, {}},
        {"worn", 2 | 16 | 128, {}},
    };
    const std::size_t sizes[] = {5, 1025, 2048, 0};
    for (const Case& c : cases) {
        phonesim::PhoneConfig config;
        config.acceptAnyLoader = true;
        config.faults = c.faults;
        // 128: the flash differs from the files: before the run (a check
        // finds it) and, by a worn cell, after it (the verification does).
        if (c.pick & 128) config.faults.worn = {0x16D0000};
        simphone::FlasherPhone phone(config, 0x5A);  // the files' bytes
        if (c.pick & 128) {
            phone.line.flash()[0x400000] = 0;
            phone.line.flash()[0x6D0000] = 0;
        }
        RecordingUi ui;
        std::string seed(1, static_cast<char>(c.pick));
        const LinkOpener inner = phone.opener();
        const LinkOpener open = [&](int port) -> std::unique_ptr<Link> {
            return std::make_unique<RecordingLink>(inner(port), seed);
        };
        auto files = [&](const std::string& name, std::vector<std::uint8_t>& bytes) {
            if (name == "missing") return FileStatus::missing;
            bytes.assign(sizes[(name == "a" ? c.pick >> 1 : c.pick >> 3) & 3], 0x5A);
            return FileStatus::ok;
        };
        Session session(phone.clock, ui, true, 2, files);
        if (session.connect(open, 1, c.pick & 1, kLoader) && (!(c.pick & 64) || session.check("a", "0x1400000")) &&
            session.flashFile("a", "0x1400000") != FileOutcome::failed)
            session.flashFile((c.pick & 32) ? "missing" : "b", "0x16D0000");
        const std::string path = std::string(argv[1]) + "/" + c.name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 1;
        std::fwrite(seed.data(), 1, seed.size(), f);
        std::fclose(f);
        std::printf("%-14s %5zu bytes, failure %d\n", c.name, seed.size(), static_cast<int>(session.failure()));
    }
    return 0;
}
