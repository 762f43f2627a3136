// Dispatch by kind, mending of SMAF files from other tools, the checks every
// output passes, the owner's report and the atomic write.
#include "convert.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "midi/midi.hpp"
#include "smafwriter/smafwriter.hpp"
#include "song.hpp"

namespace convert {

namespace {

bool endsWith(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

std::string baseTitle(const std::string& name) {
    std::size_t slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    if (base.size() > 64) base.resize(64);
    return base;
}

// A SMAF file written back: as it is when it is complete, with its check
// value added when its chunks fill the file chunk without one.
std::vector<std::uint8_t> mendSmaf(const std::vector<std::uint8_t>& data, Report& report) {
    report.source = Kind::Smaf;
    std::string why;
    ma3::Song song;
    if (!ma3::parseSmaf(data.data(), data.size(), song, &why))
        throw Error("not a playable SMAF file: " + why);
    report.totalSeconds = report.keptSeconds = song.lengthMs / 1000.0;
    if (smafwriter::verify(data).empty()) {
        report.actions.push_back("the SMAF file is complete; written back unchanged");
        return data;
    }
    std::vector<std::uint8_t> mended = smafwriter::withCheckValue(data.data(), data.size());
    if (mended.empty()) throw Error("the SMAF file's check value is wrong: " + smafwriter::verify(data));
    report.mended = true;
    report.actions.push_back("the SMAF file had no check value: written back with one");
    return mended;
}

}  // namespace

Kind sniff(const std::string& name, const std::uint8_t* data, std::size_t size) {
    auto starts = [&](const char* magic, std::size_t at = 0) {
        const std::size_t n = std::strlen(magic);
        return size >= at + n && std::memcmp(data + at, magic, n) == 0;
    };
    if (starts("MThd")) return Kind::Midi;
    if (starts("RIFF") && starts("RMID", 8)) return Kind::Midi;
    if (starts("MMMD")) return Kind::Smaf;
    if (starts("RIFF") && starts("WAVE", 8)) return Kind::Wav;
    if (starts("ID3")) return Kind::Mp3;
    if (size >= 2 && data[0] == 0xFF && (data[1] & 0xE0) == 0xE0 && endsWith(name, ".mp3")) return Kind::Mp3;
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
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot open '" + path + "': " + std::strerror(errno));
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error("cannot read '" + path + "'");
    return convertBytes(path, data, options);
}

std::string describe(const Report& r, std::size_t maxDropped) {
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
    }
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
    const std::string tmp = path + ".part";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) throw Error("cannot write '" + tmp + "': " + std::strerror(errno));
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(tmp.c_str());
        throw Error("cannot write '" + tmp + "'");
    }
    std::remove(path.c_str());  // Windows' rename does not replace a file
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        std::remove(tmp.c_str());
        throw Error("cannot rename '" + tmp + "' to '" + path + "': " + why);
    }
}

}  // namespace convert
