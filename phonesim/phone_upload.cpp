// The upload: S-records of the flash loader into RAM, each acknowledged;
// the start record starts the loader when it is the known one.
#include "phone.hpp"
#include "phone_parts.hpp"

namespace phonesim {

using namespace detail;

// Logs the refusal, counts it as an error and moves to UploadFailed, where uploadLine answers
// every later record with an error instead of parsing it.
void Phone::uploadFail(const std::string& reason) {
    note("S-record refused: " + reason);
    ++stats_.errors;
    phase_ = Phase::UploadFailed;
    send("ERROR " + reason + "\r\n");
}

// Accepts only one loaded range that spans exactly kLoaderAddress to kLoaderAddress + kLoaderSize,
// a start at kLoaderAddress, and loader bytes that all repeat the four-byte pattern; otherwise
// `why` is set and false returned.
bool Phone::loaderIsKnown(std::uint32_t start, std::string& why) const {
    const Range expected{kLoaderAddress, kLoaderAddress + kLoaderSize};
    if (loaded_.size() != 1 || !(loaded_[0] == expected) || start != kLoaderAddress) {
        why = "not the known flash loader";
        return false;
    }
    static const std::uint8_t kPattern[4] = {0xFE, 0xFF, 0xFF, 0xEA};
    for (std::uint32_t i = 0; i < kLoaderSize; ++i) {
        // Byte i is compared with kPattern[i & 3], so the pattern repeats every four bytes; e.g. i
        // = 6 is checked against kPattern[2].
        if (ram_[kLoaderAddress - kRamBase + i] != kPattern[i & 3]) {
            why = "not the known flash loader";
            return false;
        }
    }
    return true;
}

void Phone::uploadLine(const std::string& line, bool clean) {
    // Every line is counted, refused ones too; ackRecord's fault compares against this running
    // count.
    ++stats_.records;
    if (phase_ == Phase::UploadFailed) {
        ++stats_.errors;
        return send("ERROR upload already refused\r\n");
    }
    if (faultError(line)) return uploadFail("fault");
    if (!clean) return uploadFail("bad character in record");
    SRecord r;
    std::string why;
    if (!parseSRecord(line, r, why)) return uploadFail(why);
    if (r.isData()) {
        // Computed in 64 bits so an address near 0xFFFFFFFF plus the data length cannot wrap round
        // and pass the RAM check.
        const std::uint64_t end = std::uint64_t(r.address) + r.data.size();
        if (r.address < kRamBase || end > std::uint64_t(kRamBase) + kRamSize)
            return uploadFail("address outside RAM");
        std::copy(r.data.begin(), r.data.end(), ram_.begin() + (r.address - kRamBase));
        addRange(loaded_, {r.address, std::uint32_t(end)});
        ++dataRecords_;
    } else if (r.isCount()) {
        // Type 5 carries a 16-bit count, the other count type 24 bits; e.g. 70000 data records
        // compare as 70000 & 0xFFFF = 4464 in a type 5 record.
        const std::uint32_t mask = r.type == 5 ? 0xFFFF : 0xFFFFFF;
        if (r.address != (dataRecords_ & mask)) return uploadFail("record count mismatch");
    } else if (r.isStart()) {
        if (!cfg_.acceptAnyLoader) {
            if (!loaderIsKnown(r.address, why)) return uploadFail(why + ", not started");
        } else {
            bool inside = false;
            for (const Range& x : loaded_) inside = inside || (r.address >= x.begin && r.address < x.end);
            if (!inside) return uploadFail("start address outside the loaded program");
        }
        ackRecord();
        note("flash loader started at " + hex(r.address, 6) + ", 115200 bit/s");
        ++stats_.sessions;
        phase_ = Phase::Loader;
        // The loader starts with no address or size set.
        address_.reset();
        size_.reset();
        return;
    }
    ackRecord();
}

void Phone::ackRecord() {
    // The fault drops the dot for exactly one record, the one whose count equals the configured
    // number.
    if (cfg_.faults.noAckRecord && stats_.records == *cfg_.faults.noAckRecord) {
        note("fault: no acknowledgement of S-record " + std::to_string(stats_.records));
        return;
    }
    send(".");
}

}  // namespace phonesim
