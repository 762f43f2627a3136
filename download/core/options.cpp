/*
 * Turns the tool's argument list into an Options value and builds the usage text.
 * parse_command_line walks the arguments in order: those that begin with '/' go to parse_option,
 * which switches on the letter after the slash, and all others go to parse_file_argument, which
 * splits a name from a hexadecimal address. After the loop it checks the combination as a whole:
 * at least one file, a speed other than 115200 only for one target and link, and the Qd5Dsp target
 * rewritten into Qd5 with a fixed address. A repeated single-value option keeps its last value,
 * while files and /k checks are appended.
 */
#include "options.hpp"

#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace dl {

namespace {

// Reads a hexadecimal number as the C library does (leading blanks, sign,
// optional "0x", then digits up to the first other character), kept to 32
// bits as the address table holds it.
std::int32_t hex_value(const std::string& text) {
    // Only leading hex digits count, so "800000", "0x800000" and "800000zz" all give 0x800000, and
    // text with no hex digit gives 0, which parse_file_argument reads as no address. The unsigned
    // cast keeps the low 32 bits.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16)));
}

// The decimal number that starts at the second character. One too large for
// any port stays too large (its port then fails to open) instead of
// overflowing.
int port_number(const std::string& arg) {
    // The loop stops at the first non-digit or once n reaches the bound, so n stays below ten
    // million and cannot overflow. For example, "/12" gives 12 and "/1x" gives 1.
    constexpr int kBeyondAnyPort = 1000000;
    int n = 0;
    for (std::size_t i = 1; i < arg.size() && arg[i] >= '0' && arg[i] <= '9' && n < kBeyondAnyPort; ++i)
        n = n * 10 + (arg[i] - '0');
    return n;
}

// The value of a "/x:..." option: the text after its letter (":0", ":230")
// picks one of the choices. False when it is none of them.
template <typename T>
bool pick(const std::string& arg, std::initializer_list<std::pair<const char*, T>> choices, T& value) {
    for (const auto& [text, choice] : choices) {
        // The choice is compared with the whole rest of the argument, so the match is exact:
        // "/c:1" picks 1, while "/c:10" and "/c:" pick nothing, and ":qd5" cannot match
        // "/t:qd5dsp".
        if (arg.compare(2, std::string::npos, text) == 0) {
            value = choice;
            return true;
        }
    }
    return false;
}

// One option (an argument that begins with '/'). False when it is unknown
// or malformed.
bool parse_option(const std::string& arg, Options& o) {
    // A bare "/" gives '\0', which no case accepts.
    const char letter = arg.size() > 1 ? arg[1] : '\0';
    // A digit right after the slash selects a port. "/1" gives index 0 (COM1 in the platform's
    // numbering) and "/12" gives 11. "/0" falls through to the switch and is refused.
    if (letter >= '1' && letter <= '9') {
        o.port_index = port_number(arg) - 1;
        return true;
    }
    // The option letter is taken in either case, so "/V" and "/I" work as in the usage examples.
    // The text after the letter for /c, /s and /t is matched with its case.
    switch (std::tolower(static_cast<unsigned char>(letter))) {
    case 'c': return pick(arg, {{":0", 0}, {":1", 1}, {":7", 7}}, o.chip_select);
    // /d, /w, /h, /i, /l, /p and /v look only at their letter, so anything after it is ignored,
    // such as the colon the usage text shows for /v and /i.
    case 'd': o.link = LinkMode::Dongle; return true;
    case 'w': o.link = LinkMode::Wire; return true;
    case 'f':
        // /f needs a colon right after the letter. "/f:" alone sets loader_named with an empty
        // name.
        if (arg.size() < 3 || arg[2] != ':') return false;
        o.loader_named = true;
        o.loader_name = arg.substr(3);
        return true;
    case 'h': o.skip_enq = true; return true;
    case 'k': {
        FileArg check;
        // The text after "/k:" needs at least one character and follows the same name and address
        // rules as a download file.
        if (arg.size() < 4 || arg[2] != ':' || !parse_file_argument(arg.substr(3), check)) return false;
        // Checks have their own limit of kMaxFiles, counted apart from the download files.
        if (static_cast<int>(o.checks.size()) >= kMaxFiles) return false;
        o.checks.push_back(check);
        return true;
    }
    case 'i': o.image_info = true; return true;
    case 'l': o.loader_location = 1; return true;
    case 'p': o.loader_location = 2; return true;
    case 's': return pick(arg, {{":230", 230400L}, {":460", 460800L}}, o.speed);
    case 't': return pick(arg, {{":qd5", Target::Qd5}, {":qd5dsp", Target::Qd5Dsp}, {":r27", Target::R27}}, o.target);
    case 'v': o.verify = true; return true;
    default: return false;
    }
}

}  // namespace

// Examples: "a.bin" gives a.bin at kDefaultAddress, and "a.bin:0x800000" gives a.bin at 0x800000.
// "C:\fw\a.bin" has no hex digit after the first colon, so the whole text is the name at the
// default address. "C:\fw\a.bin:1000" gives address 0x1000.
bool parse_file_argument(const std::string& arg, FileArg& file) {
    const std::size_t first = arg.find(':');
    if (first == std::string::npos) {
        file.name = arg;
        file.address = kDefaultAddress;
        return true;
    }
    const std::int32_t address = hex_value(arg.substr(first + 1));
    if (address != 0) {
        file.name = arg.substr(0, first);
        file.address = address;
        return true;
    }
    // A zero after the first colon: that colon belongs to the name (a drive
    // letter), and the next one, if any, introduces the address.
    const std::size_t second = arg.find(':', first + 1);
    // With no second colon, the whole argument is the name. This also keeps "a.bin:0" whole, as a
    // name at the default address.
    if (second == std::string::npos) {
        file.name = arg;
        file.address = kDefaultAddress;
        return true;
    }
    const std::int32_t second_address = hex_value(arg.substr(second + 1));
    // An address after a drive path that reads as zero is refused, as in "C:\fw\a.bin:0" or
    // "C:\fw\a.bin:xyz".
    if (second_address == 0) return false;
    file.name = arg.substr(0, second);
    file.address = second_address;
    return true;
}

bool parse_command_line(const std::vector<std::string>& args, Options& o) {
    for (const std::string& arg : args) {
        if (!arg.empty() && arg[0] == '/') {
            if (!parse_option(arg, o)) return false;
            continue;
        }
        FileArg file;
        if (!parse_file_argument(arg, file)) return false;
        // The file table holds ten entries; more is refused rather than
        // silently dropped.
        if (static_cast<int>(o.files.size()) >= kMaxFiles) return false;
        o.files.push_back(file);
    }
    // At least one file argument is required in every mode, verify and image info included.
    if (o.files.empty()) return false;
    // A speed other than 115200 can only come from /s and is allowed only for Qd5 on the wire
    // link. This test runs before the Qd5Dsp rewrite below, so /t:qd5dsp together with /s is
    // refused.
    if (o.speed != 115200 && (o.target != Target::Qd5 || o.link != LinkMode::Wire)) return false;
    // Qd5Dsp is a one-file form of Qd5: the file's address, whether given or default, is replaced
    // by kDspAddress, and later stages only ever see Qd5.
    if (o.target == Target::Qd5Dsp) {
        if (o.files.size() != 1) return false;
        o.target = Target::Qd5;
        o.files[0].address = kDspAddress;
    }
    return true;
}

std::string usage_text() {
    static const char* const lines[] = {
        "Command line syntax:",
        "USAGE : download {filename[:addr]} [/[1-2]] [/t:[qd5|r27]] [/[w|d]]",
        "                          [/c:0|1|7] [/l] [/s:[230|460]] [/f:ldrname]",
        "                          [/v] [/i]",
        "PARAMETERS:",
        " filename[:addr] : filename -- path of downloading file",
        "                   addr     -- destination address in hex",
        "                   this option can be repeated for multiple download up to 10 files",
        "        /[1-9]   : download using one of COM1-COM9",
        "        /t:      : FLASH download Target",
        "                   qd5    = qd5 micro controller code (default)",
        "                   r27    = r27 micro controller code",
        "        /[w|d]   : w = wire mode (default)",
        "                   d = IrDA mode using Dongle",
        "        /c:      : RAM chip select",
        "                   1    = chip select 1 (default)",
        "                   0    = chip select 0",
        "                   7    = chip select 7",
        "        /l       : using a flash loader in the Local directory",
        "        /f:      : using specified Flash loader, instead of the default loader",
        "                   ldrname = flash loader name",
        "        /s:      : optional download speed for QD5 wire mode only",
        "                   230 = 230400 bps",
        "                   460 = 460800 bps",
        "        /v:      : Verify the integrity of the code in the flash without downloading the binary",
        "        /i:      : Find the checksum and CRC of the image downloaded, ignoring the binary file",
        "EXAMPLES:",
        ">download gsmflcrc.bin /1 /t:qd5 /d",
        "    (Download gsmflcrc.bin to QD5 using COM1 and IrDA-Dongle)",
        ">download gsmflcrc.bin:0x1000000  /1 /c:0 /t:qd5 /f:1000k_cs0.s37",
        "    (Using COM1, download gsmflcrc.bin to address 0x1000000 in qd5 mobile",
        "     Ram at Chip select 0",
        ">download gsmflcrc1.bin:0x400000 gsmflcrc2.bin:0x800000 /1 /c:1 /t:qd5 /f:400k_cs1.s37",
        "    (Using COM1, download gsmflcrc1.bin to address 0x400000 and",
        "     gsmflcrc2.bin to address 0x800000 in qd5 mobile, Ram at Chip select 1",
        ">download gsmflcrc1.bin:0x1000000 gsmflcrc2.bin:0x2000000 /1 /c:0 /t:qd5 /f:1000k_cs0.s37",
        "    (Using COM1, download gsmflcrc1.bin to address 0x1000000 and",
        "     gsmflcrc2.bin to address 0x2000000 in qd5 mobile, Ram at Chip select 0",
        ">download gsmflcrc1.bin:0x1000000 gsmflcrc2.bin:0x2000000 /1 /c:7 /t:qd5 /f:1000k_cs7.s37",
        "    (Using COM1, download gsmflcrc1.bin to address 0x1000000 and",
        "     gsmflcrc2.bin to address 0x2000000 in qd5 mobile, Ram at Chip select 7",
        ">download gsmflcrc1.bin:0x1000000 gsmflcrc2.bin:0x2000000 /1 /c:7 /t:qd5 /f:1000k_cs7.s37 /V",
        "    (Using COM1, verify the checksum and CRC of the binaries gsmflcrc1.bin and",
        "     gsmflcrc2.bin by comparing them with that of the image on the flash without actually",
        "\t   downloading any image",
        ">download gsmflcrc1.bin:0x1000000 gsmflcrc2.bin:0x2000000 /1 /c:7 /t:qd5 /f:1000k_cs7.s37 /I",
        "    (Using COM1, Calculate the checksum and CRC of the images downloaded in the",
        "     flash, ignore locating and checksumming the binary files gsmflcrc1.bin and",
        "\t   gsmflcrc2.bin without actually downloading any image",
    };
    std::string text;
    // Each line is preceded by a line break and one more ends the text, so the printed text opens
    // with an empty line.
    for (const char* line : lines) {
        text += '\n';
        text += line;
    }
    text += '\n';
    return text;
}

}  // namespace dl
