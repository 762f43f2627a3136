// Dispatch by kind, mending of SMAF files from other tools, the checks every
// output passes, the owner's report and the atomic write.
#include "convert.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "midi/midi.hpp"
#include "smafwriter/smafwriter.hpp"
#include "song.hpp"

namespace convert {

namespace {

// Compares the last bytes of s case-insensitively against tail, which must be given in lower case
// because only s is folded: "Song.MP3" ends with ".mp3", but nothing ends with ".MP3".
bool endsWith(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

// Strips folders (either slash) and the last extension: "dir/a.b.mid" gives "a.b". A leading dot
// is kept (dot > 0), so ".mid" stays ".mid" rather than becoming empty.
std::string baseTitle(const std::string& name) {
    std::size_t slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

// A path the owner gave (UTF-8) as the file system takes it: wide on
// Windows, so every name opens whatever the system's code page.
std::filesystem::path fsPath(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

bool isFolder(const std::string& path) {
    // With an error code a missing or unreadable path reports false instead of throwing, so
    // callers go on to their own open or write errors.
    std::error_code ec;
    return std::filesystem::is_directory(fsPath(path), ec);
}

// A SMAF file written back: as it is when it is complete, with its check
// value added when its chunks fill the file chunk without one.
std::vector<std::uint8_t> mendSmaf(const std::vector<std::uint8_t>& data, Report& report) {
    report.source = Kind::Smaf;
    std::string why;
    ma3::Song song;
    if (!ma3::parseSmaf(data.data(), data.size(), song, &why))
        throw Error("not a playable SMAF file: " + why);
    // Nothing is cut from a SMAF file, so what is kept is the whole song.
    report.totalSeconds = report.keptSeconds = song.lengthMs / 1000.0;
    // verify returns an empty string when the file is sound and otherwise the reason.
    if (smafwriter::verify(data).empty()) {
        report.actions.push_back("the SMAF file is complete; written back unchanged");
        return data;
    }
    std::vector<std::uint8_t> mended = smafwriter::withCheckValue(data.data(), data.size());
    // withCheckValue gives nothing back when a check value cannot simply be added, so the message
    // comes from verify's reason.
    if (mended.empty()) throw Error("the SMAF file's check value is wrong: " + smafwriter::verify(data));
    report.mended = true;
    report.actions.push_back("the SMAF file had no check value: written back with one");
    return mended;
}

}  // namespace

Kind sniff(const std::string& name, const std::uint8_t* data, std::size_t size) {
    // The size test comes first, so a short input is never read past its end.
    auto starts = [&](const char* magic, std::size_t at = 0) {
        const std::size_t n = std::strlen(magic);
        return size >= at + n && std::memcmp(data + at, magic, n) == 0;
    };
    if (starts("MThd")) return Kind::Midi;
    // RMID must be tested before WAVE, as both start with RIFF and differ only at offset 8.
    if (starts("RIFF") && starts("RMID", 8)) return Kind::Midi;
    if (starts("MMMD")) return Kind::Smaf;
    if (starts("RIFF") && starts("WAVE", 8)) return Kind::Wav;
    if (starts("ID3")) return Kind::Mp3;
    // An MPEG frame sync: eleven set bits, 0xFF then the top three bits of the next byte.
    if (size >= 2 && data[0] == 0xFF && (data[1] & 0xE0) == 0xE0 && endsWith(name, ".mp3")) return Kind::Mp3;
    // Any non-empty file named .mp3 is passed on as MP3, and the audio half refuses it if it is
    // not.
    if (endsWith(name, ".mp3") && size > 0) return Kind::Mp3;
    return Kind::Unknown;
}

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Midi: return "MIDI";
    case Kind::Smaf: return "SMAF";
    case Kind::Wav: return "WAV";
    case Kind::Mp3: return "MP3";
    default: return "unknown";
    }
}

Result convertBytes(const std::string& name, const std::vector<std::uint8_t>& data, const Options& given) {
    Options options = given;
    if (options.title.empty()) options.title = baseTitle(name);
    // The title is derived before it is cut, so a long file name is also held to kTitleBytes.
    options.title = smafwriter::cutTitle(options.title, kTitleBytes);
    if (options.budget < 64) throw Error("the budget of " + std::to_string(options.budget) + " bytes is too small");
    if (options.startSeconds < 0 || options.lengthSeconds < 0)
        throw Error("start and length must not be negative");
    Result r;
    const Kind kind = sniff(name, data.data(), data.size());
    switch (kind) {
    case Kind::Midi: r.smaf = convertMidi(data, options, r.report); break;
    case Kind::Smaf: r.smaf = mendSmaf(data, r.report); break;
    case Kind::Wav:
    case Kind::Mp3: r.smaf = convertAudio(kind, data, options, r.report); break;
    default:
        throw Error("not a file we convert (MIDI, WAV, MP3 or SMAF)" +
                    std::string(data.empty() ? ": the file is empty" : ""));
    }
    // Set after the halves run, so the report names the sniffed kind whatever a half filled in.
    r.report.source = kind;
    r.report.bytes = r.smaf.size();
    r.report.budget = options.budget;
    // Every output parses with the engine, carries its check value, fits.
    ma3::Song song;
    std::string why;
    if (!ma3::parseSmaf(r.smaf.data(), r.smaf.size(), song, &why))
        throw Error("internal error: the converted melody does not parse (" + why + ")");
    if (std::string bad = smafwriter::verify(r.smaf); !bad.empty())
        throw Error("internal error: the converted melody is not sound (" + bad + ")");
    if (r.smaf.size() > options.budget)
        throw Error("the melody takes " + std::to_string(r.smaf.size()) + " bytes, over the budget of " +
                    std::to_string(options.budget) + " bytes");
    return r;
}

Result convertFile(const std::string& path, const Options& options) {
    // Tested first so that a folder gets this message rather than a failure to open or read.
    if (isFolder(path)) throw Error("'" + path + "' is a folder, not a song: give the song's file");
    std::ifstream in(fsPath(path), std::ios::binary);
    if (!in) throw Error("cannot open '" + path + "': " + std::strerror(errno));
    std::vector<std::uint8_t> data;
    try {
        // Reads the whole file into memory; an allocation failure becomes an Error naming the
        // path.
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        throw Error("cannot read '" + path + "'");
    }
    // Tested after reading, because reaching the end of the file sets eof and fail but not bad.
    if (in.bad()) throw Error("cannot read '" + path + "'");
    return convertBytes(path, data, options);
}

void checkOutput(const std::string& input, const std::string& output) {
    std::string stem = baseTitle(input);
    // An .mmf input gets " (2)" in the suggestion, so "tune.mmf" suggests "tune (2).mmf" and not
    // the input's own name.
    if (endsWith(input, ".mmf")) stem += " (2)";
    if (isFolder(output)) {
        // Backslashes are used only when the path has them and no forward slash, so the suggestion
        // matches the owner's spelling.
        const bool backslash = output.find('\\') != std::string::npos && output.find('/') == std::string::npos;
        const char sep = backslash ? '\\' : '/';
        const std::string folder = output.back() == sep ? output : output + sep;
        throw Error("'" + output + "' is a folder: give the melody a file name (such as '" + folder + stem + ".mmf')");
    }
    std::error_code ec;
    // With an error code, an output that does not exist yet compares as not equivalent, so a new
    // file passes.
    if (std::filesystem::equivalent(fsPath(input), fsPath(output), ec))
        throw Error("'" + output + "' is the song itself: writing the melody there would lose the song; give the "
                    "melody another name (such as '" + stem + ".mmf')");
}

std::string describe(const Report& r, std::size_t maxDropped) {
    // Each formatted line is limited to 255 characters; snprintf cuts a longer line (a long
    // reason, say) instead of overflowing.
    char line[256];
    std::string out;
    std::snprintf(line, sizeof line, "%s: kept %.1f s of %.1f s, %zu bytes of a %zu-byte budget\n",
                  kindName(r.source), r.keptSeconds, r.totalSeconds, r.bytes, r.budget);
    out += line;
    if (r.source == Kind::Midi) {
        std::snprintf(line, sizeof line,
                      "notes: %zu kept, %zu dropped; voices: %d embedded (%d bytes of voice memory), "
                      "at most %d sounding\n",
                      r.notesKept, r.dropped.size(), r.voicesEmbedded, r.voiceMemoryBytes, r.polyphony);
        out += line;
        // The outside counts are shown only when one is non-zero, joined by a comma when both are.
        if (r.notesBeforeStart || r.notesAfterCut) {
            std::string outside = "not in the kept part (not dropped):";
            if (r.notesBeforeStart) outside += " " + std::to_string(r.notesBeforeStart) + " notes before the start";
            if (r.notesBeforeStart && r.notesAfterCut) outside += ",";
            if (r.notesAfterCut) {
                std::snprintf(line, sizeof line, " %zu notes after %.1f s", r.notesAfterCut, r.keptUntilSeconds);
                outside += line;
            }
            out += outside + "\n";
        }
    }
    // Only the audio half sets a rate, so a zero rate leaves this line out.
    if (r.sampleRate) {
        std::snprintf(line, sizeof line, "ADPCM at %d Hz\n", r.sampleRate);
        out += line;
    }
    for (const Transposition& t : r.transposed) {
        std::snprintf(line, sizeof line, "channel %d moved %+d semitones\n", t.channel, t.semitones);
        out += line;
    }
    for (const std::string& a : r.actions) out += a + "\n";
    std::size_t shown = 0;
    for (const DroppedNote& d : r.dropped) {
        // With 25 dropped notes and maxDropped 20, twenty lines are listed and then "... and 5
        // more dropped notes". With maxDropped 0, only the count is shown.
        if (shown == maxDropped) {
            std::snprintf(line, sizeof line, "... and %zu more dropped notes\n", r.dropped.size() - shown);
            out += line;
            break;
        }
        std::snprintf(line, sizeof line, "dropped: channel %d key %d at %.3f s (%s)\n", d.channel, d.key,
                      d.onsetMs / 1000.0, d.why.c_str());
        out += line;
        ++shown;
    }
    return out;
}

void writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (isFolder(path)) throw Error("cannot write '" + path + "': it is a folder; give the melody a file name");
    namespace fs = std::filesystem;
    const fs::path target = fsPath(path);
    // The temporary file sits beside the target, so the rename stays on one file system.
    const fs::path part = fsPath(path + ".part");
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) throw Error("cannot write '" + path + "': " + std::strerror(errno));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.flush();
    // The stream state is taken after the flush and checked again after close, so a failure at
    // either point removes the partial file and throws.
    const bool ok = bool(out);
    out.close();
    std::error_code ec;
    if (!ok || out.fail()) {
        fs::remove(part, ec);
        throw Error("cannot write '" + path + "': the disk may be full or the folder read-only");
    }
    fs::remove(target, ec);  // a rename on Windows does not replace a file
    // rename overwrites the error code, so an error from the remove above never reaches this test.
    fs::rename(part, target, ec);
    if (ec) {
        // The message is kept before remove reuses the error code for the cleanup.
        const std::string why = ec.message();
        fs::remove(part, ec);
        throw Error("cannot write '" + path + "': " + why);
    }
}

}  // namespace convert
