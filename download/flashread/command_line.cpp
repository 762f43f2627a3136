// flashread's command line: the command, its words and options, and the
// usage text.
#include <cstring>

#include "flashread/boot_rom_reader.hpp"
#include "flashread/flashread_run.hpp"

namespace dl {

namespace {

// Only the letters of `a` are lowered before the compare, so `b` must be given in lower case:
// "HELP" matches "help", but nothing matches a `b` that holds a capital.
bool equal_letters(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// Hexadecimal with an optional "0x": 1 to 8 digits.
bool parse_hex(const std::string& text, std::uint32_t& value) {
    std::size_t i = 0;
    // The prefix is skipped only when a digit may follow: "0x" alone keeps i at 0 and then fails
    // on the 'x', and "0x1F" starts reading at the '1'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
    // Empty text, or more than 8 digits after the prefix, is refused, so the 32-bit value below
    // cannot overflow.
    if (text.size() == i || text.size() - i > 8) return false;
    std::uint32_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    value = v;
    return true;
}

// Decimal digits only, read while the number so far is at most `limit`
// (so it cannot overflow). False on any other character or once it has
// grown past the limit with digits still to come.
bool small_decimal(const std::string& text, int limit, int& value) {
    int n = 0;
    for (char c : text) {
        // The limit is checked before a digit is added, so the result can still exceed it. With
        // limit 255, "256" is accepted as 256 and "2560" is refused; the largest accepted value is
        // 255 * 10 + 9 = 2559, and callers must check the range themselves.
        if (c < '0' || c > '9' || n > limit) return false;
        n = n * 10 + (c - '0');
    }
    value = n;
    return true;
}

const stock::FirmwareProfile* firmware_named(const std::string& name) {
    for (const auto& fw : stock::kProfiles) {
        // equal_letters lowers only its first argument, so the version text is lowered here to be
        // its second. A user's "c100xedb2" or "B2" then matches whatever case the table holds.
        std::string lower(fw.version);
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // The full version text, or its last two characters ("B2").
        if (equal_letters(name, lower.c_str()) || equal_letters(name, lower.c_str() + 7)) return &fw;
    }
    return nullptr;
}

// What the options said beyond the FlashreadOptions they set: whether /fw:
// and /blocks: were given, for the checks against the command.
struct Given {
    bool firmware = false;
    bool blocks = false;
    bool loader = false;
    bool speed = false;
};

// One option: the argument `a` without its '/' is `rest`. False with the
// error.
bool parse_option(const std::string& a, const std::string& rest, FlashreadOptions& o, Given& given,
                  std::string& error) {
    if (rest == "?" || equal_letters(rest, "help")) {
        o.help = true;
    } else if (!rest.empty() && rest[0] >= '1' && rest[0] <= '9') {
        int port = 0;
        if (!small_decimal(rest, 255, port)) {
            error = "Unknown option " + a + ".";
            return false;
        }
        o.port_index = port - 1;
    } else if (equal_letters(rest, "o")) {
        o.overwrite = true;
    } else if (rest.size() > 7 && equal_letters(rest.substr(0, 7), "blocks:")) {
        int blocks = 0;
        // A failed parse is turned into 0, so non-digits ("/blocks:x") and overlong numbers share
        // the one range message with "/blocks:19".
        if (!small_decimal(rest.substr(7), kMaxMelodyBlocks, blocks)) blocks = 0;
        if (blocks < 1 || blocks > kMaxMelodyBlocks) {
            error = "/blocks: takes a number from 1 to " + std::to_string(kMaxMelodyBlocks) +
                    ": the 64 KB blocks of the melody image.";
            return false;
        }
        o.blocks = blocks;
        given.blocks = true;
    } else if (rest.size() > 2 && equal_letters(rest.substr(0, 2), "f:")) {
        o.loader = rest.substr(2);
        given.loader = true;
    } else if (equal_letters(rest, "s:230") || equal_letters(rest, "s:460")) {
        // The option is kept as typed, "s:230" or "s:460" in whatever case, for restore to read.
        o.speed = rest;
        given.speed = true;
    } else if (rest.size() > 3 && equal_letters(rest.substr(0, 3), "fw:")) {
        // Both the full version and its last two characters are tried, so "/fw:d1" and
        // "/fw:C100XEDD1" pick the same profile.
        o.firmware = firmware_named(rest.substr(3));
        if (!o.firmware) {
            error = "Unknown firmware " + rest.substr(3) + ": C100XEDA2, C100XEDB2 or C100XEDD1.";
            return false;
        }
        given.firmware = true;
    } else {
        error = "Unknown option " + a + ".";
        return false;
    }
    return true;
}

// read's ADDRESS:SIZE, which must lie in the flash.
bool parse_range(const std::string& range, FlashreadOptions& o, std::string& error) {
    // The text is split at the first colon, so "0x1:0x2:0x3" fails, because "0x2:0x3" is not
    // hexadecimal.
    const std::size_t colon = range.find(':');
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    if (colon == std::string::npos || !parse_hex(range.substr(0, colon), address) ||
        !parse_hex(range.substr(colon + 1), size)) {
        error = "The range " + range + " is not ADDRESS:SIZE in hexadecimal (0x16D0000:0x10000).";
        return false;
    }
    // The end is summed in 64 bits so that a large size cannot wrap past zero. 0x1FF0000:0x10000
    // ends exactly at 0x2000000 and is accepted, while 0x1FF0000:0x10001 is refused.
    if (size == 0 || address < kFlashStart || address >= kFlashEnd ||
        static_cast<std::uint64_t>(address) + size > kFlashEnd) {
        error = "The range " + range + " does not lie in the flash (0x1000000 to 0x1FFFFFF).";
        return false;
    }
    o.address = address;
    o.size = size;
    return true;
}

// The commands: their names, the words each takes (its name included) and
// what is said when some are missing.
struct CommandWords {
    const char* name;
    ReadCommand command;
    std::size_t words;
    std::size_t most;  // with the optional ones
    const char* missing;
};
// `words` counts the command's own name: read takes three words (read, ADDRESS:SIZE, FILE), and
// backup takes one or two.
constexpr CommandWords kCommands[] = {
    {"sectors", ReadCommand::Sectors, 1, 1, ""},
    {"backup", ReadCommand::Backup, 1, 2, ""},
    {"dump", ReadCommand::Dump, 2, 2, "dump needs the name of the dump file."},
    {"read", ReadCommand::Range, 3, 3, "read needs ADDRESS:SIZE and the name of the file."},
    {"restore", ReadCommand::Restore, 2, 2, "restore needs the backup's folder."},
};

// The command (the first word) and the words it takes.
bool parse_command(const std::vector<std::string>& words, FlashreadOptions& o, std::string& error) {
    const std::string& command = words[0];
    const CommandWords* found = nullptr;
    // There is no break, but the names are distinct, so at most one entry matches.
    for (const CommandWords& c : kCommands)
        if (equal_letters(command, c.name)) found = &c;
    if (!found) {
        error = "Unknown command " + command + ": sectors, backup, restore, dump or read.";
        return false;
    }
    o.command = found->command;
    const std::size_t wanted = found->words;
    // For sectors and backup, `wanted` is 1 and `words` is never empty here, so their empty
    // `missing` text is never shown.
    if (words.size() < wanted) {
        error = found->missing;
        return false;
    }
    // Only read has a range, in its second word; its file is the third word, taken just below as
    // words[wanted - 1].
    if (o.command == ReadCommand::Range && !parse_range(words[1], o, error)) return false;
    if (o.command == ReadCommand::Backup || o.command == ReadCommand::Restore) {
        // Backup's folder is optional (an empty one means a new folder); restore's folder is
        // always present because its `wanted` is 2.
        if (words.size() > 1) o.folder = words[1];
    } else if (wanted > 1) {
        o.file = words[wanted - 1];
    }
    // The surplus is checked after the fields are filled, and the message names the first extra
    // word: "dump a b" gives "Too many arguments: b.".
    if (words.size() > found->most) {
        error = "Too many arguments: " + words[found->most] + ".";
        return false;
    }
    return true;
}

// On Linux a folder may be named by its absolute path: a word that begins
// with '/' and holds another one, where no option does (/f: takes a path).
bool absolute_path(const std::string& a) {
    // "/home/me/backup" holds a second '/' and counts as a word. "/f:dir/loader.s37" also holds
    // one, but is kept as an option by its "f:" (in any case). Options such as "/fw:" or
    // "/blocks:" hold no second '/'.
    return a.size() > 2 && a.find('/', 1) != std::string::npos && !equal_letters(a.substr(1, 2), "f:");
}

}  // namespace

bool parse_flashread_command_line(const std::vector<std::string>& args, FlashreadOptions& o, std::string& error) {
    // The options are reset to their defaults first, so an object that is reused keeps nothing
    // from an earlier parse.
    o = FlashreadOptions{};
    std::vector<std::string> words;
    Given given;
    for (const std::string& a : args) {
        if (a.empty()) {
            error = "An empty argument.";
            return false;
        }
        // Options and words may be mixed in any order; only the order of the words among
        // themselves matters.
        if (a[0] != '/' || absolute_path(a)) {
            words.push_back(a);
            continue;
        }
        if (!parse_option(a, a.substr(1), o, given, error)) return false;
    }
    // Help ends the parse before any command checks, so "/?" shows the usage even when the words
    // given are wrong or missing.
    if (o.help) return true;
    if (words.empty()) {
        error = "Say what to do: sectors, backup, restore, dump or read.";
        return false;
    }
    if (!parse_command(words, o, error)) return false;
    // These checks come after the command is known, because an option may come before the command
    // word.
    if (given.firmware && o.command != ReadCommand::Sectors && o.command != ReadCommand::Backup) {
        error = "/fw: goes with the sectors and backup commands only.";
        return false;
    }
    if (given.blocks && o.command != ReadCommand::Backup) {
        error = "/blocks: goes with the backup command only.";
        return false;
    }
    if (given.loader && o.command != ReadCommand::Backup && o.command != ReadCommand::Restore) {
        error = "/f: goes with the backup and restore commands only.";
        return false;
    }
    if (given.speed && o.command != ReadCommand::Restore) {
        error = "/s: goes with the restore command only.";
        return false;
    }
    if (o.overwrite && o.command == ReadCommand::Restore) {
        error = "/o does not go with restore: it writes nothing on the computer.";
        return false;
    }
    return true;
}

std::string flashread_usage() {
    return "\n"
           "USAGE: flashread sectors [/N] [/fw:VERSION] [/o]\n"
           "       flashread backup [FOLDER] [/blocks:B] [/N] [/fw:VERSION] [/f:FILE] [/o]\n"
           "       flashread restore FOLDER [/N] [/f:FILE] [/s:460]\n"
           "       flashread dump FILE [/N] [/o]\n"
           "       flashread read ADDRESS:SIZE FILE [/N] [/o]\n"
           "\n"
           "  sectors        backs up the phone's slot table sector (0x16D0000) and name\n"
           "                 table sector (0x13F0000) as mtdX.bin and ntdX.bin in the\n"
           "                 current folder (X: a, b or d, the firmware): the two files the\n"
           "                 melody manager needs beside it. Keep a copy: written back,\n"
           "                 they restore the two table sectors.\n"
           "  backup [FOLDER] backs up everything Flash! and the large-melody patch change\n"
           "                 into a folder of its own (a new backup-VERSION-DATE-TIME, or\n"
           "                 FOLDER): mtdX.bin and ntdX.bin as sectors does, the top B\n"
           "                 blocks of the melody area (flash-17F0000.bin downwards), the\n"
           "                 patch sector (flash-1140000.bin) and backup.txt, which lists\n"
           "                 each file with its address, size, checksum and CRC. Given the\n"
           "                 folder of a backup that was broken off, it reads what is\n"
           "                 missing and checks the files it keeps against the phone with\n"
           "                 the flash loader (/f:). It ends with the commands that write\n"
           "                 the files back.\n"
           "  restore FOLDER writes a backup folder back: checks every file against\n"
           "                 backup.txt, then the phone (version text, table sectors) before\n"
           "                 anything is erased, writes and verifies each file with the\n"
           "                 download tool's code and the flash loader, and ends with one\n"
           "                 verdict\n"
           "  /f:FILE        backup and restore: the flash loader (default 1000k_cs0.s37\n"
           "                 in the current folder)\n"
           "  /s:230, /s:460 restore: the line speed (default 115200 bit/s)\n"
           "  /blocks:B      backup: the 64 KB blocks the melody image takes, 1 to 18\n"
           "                 (default 1; the melody manager's Tools > Backup command\n"
           "                 gives B); it reads B + 3 times 64 KB (the blocks, both table\n"
           "                 sectors, the patch sector), about 2.6 minutes each\n"
           "  dump FILE      writes a 16 MiB dump for the melody manager's extraction of\n"
           "                 the stock melodies: the version text, the stock melodies and\n"
           "                 both table sectors; the rest is 0xFF\n"
           "  read A:S FILE  writes the S bytes at address A (hexadecimal, within 0x1000000\n"
           "                 to 0x1FFFFFF) into FILE\n"
           "  /N             the COM port N: /1 is COM1, /12 is COM12 (default /2, COM2);\n"
           "                 on Linux port N is the device that DOWNLOAD_COM<N> names,\n"
           "                 else /dev/ttyUSB<N-1>\n"
           "  /fw:VERSION    the firmware where its version text does not tell it:\n"
           "                 C100XEDA2, C100XEDB2 or C100XEDD1\n"
           "  /o             replace files that exist already (backup: read every file anew)\n"
           "\n"
           "The phone is read through its boot ROM at 38400 bit/s: connect it switched off,\n"
           "start flashread, then switch the phone on. Only restore writes into the phone.\n"
           "With the environment variable SERIAL_TRACE=1 the serial traffic is recorded\n"
           "into a trace file in the current folder (named at the end).\n"
           "\n"
           "EXAMPLES:\n"
           "  flashread sectors /1\n"
           "  flashread sectors /1 /fw:C100XEDA2\n"
           "  flashread backup /1 /blocks:2\n"
           "  flashread restore backup-C100XEDB2-2026-12-13-2105 /1\n"
           "  flashread dump phone.bin /1\n"
           "  flashread read 0x16D0000:0x10000 slot-sector.bin /1\n";
}

}  // namespace dl
