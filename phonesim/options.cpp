/*
 * Turns command-line words into Options. parseOptions walks them left to right and treats each
 * option in one of three ways: flags are set true, text values are stored as given, and checked
 * values go to checkedValue, which passes --fault on to parseFault. The first bad word stops the
 * walk and returns false, with a message in `error`. After the walk, parseOptions requires --link
 * and --flash unless --help is given, or --replay comes with --link.
 */
#include "options.hpp"

#include <charconv>

#include "stock/stock.hpp"

namespace phonesim {

// Printed to standard output by main when --help or -h is given.
const char* const kUsage =
    "usage: phonesim --link PATH --flash FILE [options]\n"
    "\n"
    "A simulated SGH-C100 on a pseudo-terminal: boot ROM, flash loader and\n"
    "16 MiB NOR flash (0x1000000..0x1FFFFFF). The terminal is published as a\n"
    "symbolic link at PATH (removed at exit); the flash is the 16 MiB FILE,\n"
    "changed in place, so a copy of it is a dump of the phone.\n"
    "SIGTERM/SIGINT end it cleanly; SIGUSR1 re-plugs the phone (it starts\n"
    "announcing 0x81 again).\n"
    "\n"
    "  --link PATH            where to publish the terminal (e.g. a Wine COM port path)\n"
    "  --flash FILE           flash image, exactly 16 MiB\n"
    "  --create-flash         create FILE erased (all 0xFF) when it does not exist\n"
    "  --identity TEXT        boot ROM identity line (default ITEST:012); a line that\n"
    "                         begins 0x is sent without a following OK\n"
    "  --chip NAME            flash chip in the loader's information (default Am29DL323CB)\n"
    "  --timing               hold output and account input at the line's bit rate\n"
    "                         (10 bits a byte) and take the chip's erase (0.7 s a sector)\n"
    "                         and program (7 us a word) times, and the loader's time to\n"
    "                         read a range for a checksum (30 ns a byte) or a CRC (300 ns)\n"
    "  --speed-check MODE     strict (default): bytes the host sends at another bit rate\n"
    "                         than the phone's, or not as 8 data bits without parity,\n"
    "                         arrive garbled; warn: only noted\n"
    "  --idle-reset SECONDS   start over when the host says nothing for this long during\n"
    "                         a session (default 20; 0: never)\n"
    "  --transcript FILE      all traffic, both ways, timestamped\n"
    "  --report FILE          at exit (and after each session): melody names, slots,\n"
    "                         and the flash ranges erased and programmed\n"
    "  --firmware VERSION     C100XEDA2, C100XEDB2 or C100XEDD1 for the report\n"
    "                         (default: recognised from the version text in the flash)\n"
    "  --accept-any-loader    start any uploaded program, not only the known loader\n"
    "  --replay TRACE         play the phone's side of a serial trace (as download,\n"
    "                         flashread and flasher.dll record it with SERIAL_TRACE)\n"
    "                         back to the host and stop at the first place where the\n"
    "                         host's bytes differ from the recorded ones (exit code 1);\n"
    "                         needs no --flash\n"
    "  --quiet                no event lines on standard error\n"
    "  --fault NAME[=ARG]     inject a fault (repeatable):\n"
    "      silent=N           answer N commands, then fall silent (0: never announce)\n"
    "      garbage=N          line noise before the reply to command N\n"
    "      drop=N             lose the N-th byte received from the host\n"
    "      error=TEXT         answer ERROR to every command or S-record beginning TEXT\n"
    "      ram-fail[=N]       the first N RAM tests fail (default: all)\n"
    "      slow-erase[=MS]    each 64 KiB sector takes MS ms to erase (default 3000)\n"
    "      split=MS           every write reaches the host in 2 to 4 pieces, MS ms\n"
    "                         apart, as a USB serial adapter delivers it (the same\n"
    "                         cuts on every run)\n"
    "      worn=ADDRESS       the flash cell at ADDRESS (e.g. 0x17D0000) is worn out: it\n"
    "                         keeps its byte through erase and programming, so what is\n"
    "                         written there reads back wrong (repeatable)\n"
    "  --help                 this text\n";

namespace {

// Accepts only a string that is entirely a decimal number fitting in long long. Empty text,
// trailing characters or overflow return false. Example: "12x" fails, while "-3" gives -3, because
// from_chars takes a leading minus.
bool toInt(const std::string& s, long long& v) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parseFault(const std::string& text, Faults& f, std::string& error) {
    // The text is split at the first '='. Without one, hasArg is false and arg is empty;
    // "error=a=b" gives the name "error" and the argument "a=b".
    const auto eq = text.find('=');
    const std::string name = text.substr(0, eq);
    const bool hasArg = eq != std::string::npos;
    const std::string arg = hasArg ? text.substr(eq + 1) : "";
    long long n = 0;
    // Requires an argument that is a whole number no smaller than min, and words the message with
    // the fault's name. On success n holds the value.
    auto number = [&](long long min) {
        if (!hasArg || !toInt(arg, n) || n < min) {
            error = "--fault " + name + " needs a whole number of at least " + std::to_string(min);
            return false;
        }
        return true;
    };
    if (name == "silent") {
        if (!number(0)) return false;
        // silent accepts 0, while garbage and drop, below, need at least 1.
        f.silentAfter = int(n);
    } else if (name == "garbage") {
        if (!number(1)) return false;
        f.garbageBefore = int(n);
    } else if (name == "drop") {
        if (!number(1)) return false;
        f.dropByte = std::uint64_t(n);
    } else if (name == "error") {
        if (arg.empty()) {
            error = "--fault error needs the beginning of a command, e.g. error=AT##E";
            return false;
        }
        f.errorOn.push_back(arg);
    } else if (name == "ram-fail") {
        // Without an argument, -1 is stored, which the help text gives as every RAM test failing.
        if (!hasArg) f.ramFailures = -1;
        else if (!number(1)) return false;
        else f.ramFailures = int(n);
    } else if (name == "slow-erase") {
        // Without an argument the value is 3000 ms. Milliseconds become microseconds by ×1000, so
        // 3000 is stored as 3,000,000.
        if (!hasArg) n = 3000;
        else if (!number(0)) return false;
        f.sectorErase = Micros(n) * 1000;
    } else if (name == "split") {
        if (!number(0)) return false;
        f.split = Micros(n) * 1000;
    } else if (name == "worn") {
        unsigned long long address = 0;
        // Accepts decimal or 0x/0X hex. "0x" alone is not taken as hex because it needs more than
        // two characters, so it fails as decimal at the 'x'. "0x17D0000" is read as hex and
        // accepted.
        const bool isHex = arg.size() > 2 && arg[0] == '0' && (arg[1] == 'x' || arg[1] == 'X');
        const char* first = arg.data() + (isHex ? 2 : 0);
        const auto r = std::from_chars(first, arg.data() + arg.size(), address, isHex ? 16 : 10);
        // The address must also lie inside the flash, so 0xFFFFFF or 0x2000000 is refused.
        if (!hasArg || r.ec != std::errc() || r.ptr != arg.data() + arg.size() || !NorFlash::contains(address, 1)) {
            error = "--fault worn needs a flash address, 0x1000000 to 0x1FFFFFF";
            return false;
        }
        // Each worn fault adds an address, so the fault can be repeated.
        f.worn.push_back(std::uint32_t(address));
    } else {
        error = "unknown fault \"" + name + "\" (see --help)";
        return false;
    }
    return true;
}

}  // namespace

namespace {

// The options that take no value: each sets its flag.
bool* flagOf(const std::string& a, Options& o) {
    if (a == "--timing") return &o.phone.timing;
    if (a == "--accept-any-loader") return &o.phone.acceptAnyLoader;
    if (a == "--create-flash") return &o.createFlash;
    if (a == "--quiet") return &o.quiet;
    return nullptr;
}

// The options whose value is kept as it is given.
std::string* textOf(const std::string& a, Options& o) {
    if (a == "--link") return &o.link;
    if (a == "--flash") return &o.flash;
    if (a == "--transcript") return &o.transcript;
    if (a == "--replay") return &o.replay;
    if (a == "--report") return &o.report;
    if (a == "--chip") return &o.phone.chip;
    return nullptr;
}

// The options whose value is checked: `a` given the value `v`.
bool checkedValue(const std::string& a, const std::string& v, Options& o, std::string& error) {
    if (a == "--identity") {
        o.phone.identity = v;
        for (char c : o.phone.identity) {
            // Only printable ASCII from 0x20 to 0x7E, without '.', is allowed. Where char is
            // signed, bytes of 0x80 and above are negative and are caught by c < 0x20.
            if (c < 0x20 || c >= 0x7F || c == '.') {
                error = "--identity must be printable text without \".\"";
                return false;
            }
        }
    } else if (a == "--firmware") {
        o.firmware = v;
        // The version is checked here, so main's later lookup of a given version always finds a
        // profile.
        if (!stock::profileByVersion(o.firmware)) {
            error = "unknown firmware \"" + o.firmware + "\" (C100XEDA2, C100XEDB2 or C100XEDD1)";
            return false;
        }
    } else if (a == "--speed-check") {
        if (v != "strict" && v != "warn") {
            error = "--speed-check is strict or warn";
            return false;
        }
        o.phone.strictSpeed = v == "strict";
    } else if (a == "--idle-reset") {
        long long n = 0;
        // Seconds from 0 to 86400, stored as microseconds: 20 becomes 20,000,000.
        if (!toInt(v, n) || n < 0 || n > 86400) {
            error = "--idle-reset needs seconds, 0 to 86400";
            return false;
        }
        o.phone.idleReset = Micros(n) * 1'000'000;
    } else {
        // Only --fault reaches this branch, because takesCheckedValue admits just five names. Each
        // --fault adds to o.phone.faults, so it can be repeated.
        return parseFault(v, o.phone.faults, error);
    }
    return true;
}

// Must list the same names that checkedValue handles. Any other name listed here would be parsed
// as a fault.
bool takesCheckedValue(const std::string& a) {
    return a == "--identity" || a == "--firmware" || a == "--speed-check" || a == "--idle-reset" ||
           a == "--fault";
}

}  // namespace

bool parseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Looked up before the branches, but --help and -h are tested first.
        std::string* text = textOf(a, o);
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (bool* flag = flagOf(a, o)) {
            *flag = true;
        } else if (text || takesCheckedValue(a)) {
            // The value is the next word, which must be present and not empty. A word that starts
            // with -- is still taken: "--link --flash x" stores "--flash" as the link and then
            // rejects "x" as unknown.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = a + " needs a value";
                return false;
            }
            const std::string& v = args[++i];
            if (text) *text = v;
            else if (!checkedValue(a, v, o, error)) return false;
        } else {
            error = "unknown option \"" + a + "\" (see --help)";
            return false;
        }
    }
    // --help skips the required-option check, so it works on its own.
    if (o.help) return true;
    // --replay with --link needs no --flash. --replay without --link falls through and needs both.
    if (!o.replay.empty() && !o.link.empty()) return true;
    if (o.link.empty() || o.flash.empty()) {
        error = "--link and --flash are required (see --help)";
        return false;
    }
    return true;
}

}  // namespace phonesim
