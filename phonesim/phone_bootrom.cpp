// The boot ROM: its commands at 38400 bit/s (identity, RAM test, chip
// select setup, memory read) until "AT**3" opens the upload.
#include "phone.hpp"
#include "phone_parts.hpp"

namespace phonesim {

using namespace detail;

void Phone::bootReply(std::string_view text) { send(text); }

// A RAM test: passes after its chip-select setup (`setUp`), unless the
// ram-fail fault fails it; with line timing it takes its time.
void Phone::bootRamTest(bool setUp) {
    ++ramTests_;
    bool pass = setUp;
    if (!pass) note("RAM test without its chip-select setup fails");
    const int f = cfg_.faults.ramFailures;
    if (pass && (f < 0 || ramTests_ <= f)) {
        note("fault: RAM test fails");
        pass = false;
    }
    const std::string reply = pass ? "ERAM TestPass\r\n" : "ERAM TestFail\r\n";
    if (!cfg_.timing) return bootReply(reply);
    phase_ = Phase::Busy;  // input waits in the receive buffer
    after(kRamTestTime, [this, reply] {
        phase_ = Phase::BootRom;
        bootReply(reply);
    });
}

// "AT16=ADDRESS,01,32": the word at ADDRESS. False when the line is no
// memory read.
bool Phone::bootMemoryRead(const std::string& line) {
    using protocol::kMemoryRead;
    using protocol::kMemoryReadEnd;
    const std::string_view text(line);
    if (!text.starts_with(kMemoryRead) || text.size() <= kMemoryRead.size() + kMemoryReadEnd.size() ||
        !text.ends_with(kMemoryReadEnd))
        return false;
    std::uint32_t a = 0;
    const std::size_t digits = text.size() - kMemoryRead.size() - kMemoryReadEnd.size();
    if (!parsePlainHex(text.substr(kMemoryRead.size(), digits), a)) return false;
    if (!NorFlash::contains(a, 4)) {
        note("memory read outside the flash");
        ++stats_.errors;
        bootReply("ERROR\r\n");
        return true;
    }
    bootReply(hex(flash_.readLe32(a), 8) + "\r\n");
    return true;
}

void Phone::bootLine(const std::string& line, bool clean) {
    if (line.empty() && clean) return;  // an empty line is no command
    if (!countCommand(line)) return;
    note("boot ROM command \"" + line + "\"");
    if (!clean || faultError(line)) {
        ++stats_.errors;
        return bootReply("ERROR\r\n");
    }
    if (line == protocol::kAttention) return bootReply("OK\r\n");
    if (line == protocol::kIdentity) {
        if (cfg_.identity.rfind("0x", 0) == 0) return bootReply(cfg_.identity + "\r\n");
        return bootReply(cfg_.identity + "\r\nOK\r\n");
    }
    if (line == protocol::kSetupCs0) {
        csRam_ = true;
        return bootReply("OK\r\n");
    }
    if (line == protocol::kSetupCs7) {
        cs7_ = true;
        return bootReply("OK\r\n");
    }
    if (line == protocol::kSetupCs6) return bootReply("OK\r\n");  // flash beyond ours: reads there still fail
    const bool ramTest =
        line == protocol::kRamTestOld || line == protocol::kRamTestOther || line == protocol::kRamTestCs0;
    const bool ramTest7 = line == protocol::kRamTestCs7;
    if (ramTest || ramTest7) return bootRamTest(ramTest ? csRam_ : cs7_);
    if (bootMemoryRead(line)) return;
    if (line == protocol::kStartUpload) {
        bootReply("Download\r\n");
        note("start transfer: S-records at 115200 bit/s");
        phase_ = Phase::Upload;
        rate_ = 115200;
        ram_.assign(kRamSize, 0);
        loaded_.clear();
        dataRecords_ = 0;
        return;
    }
    note("unknown boot ROM command");
    ++stats_.errors;
    bootReply("ERROR\r\n");
}

}  // namespace phonesim
