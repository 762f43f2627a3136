// Songs dropped onto a slot or picked for a preview: MIDI, WAV and MP3
// converted into SMAF melodies for the slot's budget, and SMAF files without
// their check value mended, all kept in the converted folder beside the
// program. The converter is the one of mmfconv; files go through the
// platform's FileSystem as every other file of the workspace does.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "convert.hpp"
#include "model/cp1251.hpp"
#include "model/utf8.hpp"
#include "workspace/workspace.hpp"

namespace melodies {

namespace {

// The smallest budget the converter takes; a slot with less room left takes
// no song at all.
constexpr std::int64_t kSmallestBudget = 64;
// A song larger than this is refused before it is read (a WAV of this size
// lasts over 20 minutes at CD quality).
constexpr std::int64_t kLargestSong = 256LL * 1024 * 1024;
// "name (2).mmf" .. "name (999).mmf": far more than an owner makes.
constexpr int kMostCopies = 999;
// Lines of the converter's report in a message box.
constexpr std::size_t kReportLines = 8;
constexpr std::size_t kReportDropped = 3;

bool endsWithNoCase(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

std::string_view fileNameOf(std::string_view path) {
    const auto cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The file's name without its extension ("song.mid" -> "song").
std::string stemOf(std::string_view path) {
    std::string_view name = fileNameOf(path);
    const auto dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

// Whether the file's first bytes are a song the converter reads (MIDI, WAV,
// MP3); a file that cannot be read is not, and the SMAF path reports it.
bool songBytes(FileSystem& fs, const std::string& path) {
    Status st;
    auto file = fs.open(path, OpenMode::Read, st);
    if (!file) return false;
    std::uint8_t head[12] = {};
    std::size_t got = 0;
    if (!file->read(head, sizeof head, got)) return false;
    const convert::Kind kind = convert::sniff(path, head, got);
    return kind == convert::Kind::Midi || kind == convert::Kind::Wav || kind == convert::Kind::Mp3;
}

Status readSong(FileSystem& fs, const std::string& path, std::vector<std::uint8_t>& bytes) {
    Status st;
    auto file = fs.open(path, OpenMode::Read, st);
    if (!file) return st;
    const std::int64_t size = file->size();
    if (size < 0) return Status::failure("Cannot read the size of \"" + path + "\".");
    if (size > kLargestSong)
        return Status::failure("\"" + path + "\" is " + kilobytesText(size) +
                               ", too large for a song to convert. Nothing was changed.");
    file.reset();
    return readWholeFile(fs, path, bytes);
}

// Written under a temporary name and renamed, so the converted folder never
// holds half a melody under its real name.
Status writeAtomically(FileSystem& fs, const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string part = path + ".part";
    {
        Status st;
        auto file = fs.open(part, OpenMode::Create, st);
        if (!file) return st;
        st = file->write(bytes.data(), bytes.size());
        file.reset();
        if (!st) {
            fs.removeFile(part);
            return st;
        }
    }
    if (Status st = fs.replaceFile(part, path); !st) {
        fs.removeFile(part);
        return st;
    }
    return {};
}

// The SMAF file with its check value added, when its chunks fill its file
// chunk without one (as some other programs write SMAF); empty when it is
// complete or the converter cannot mend it (it is then taken as it is, as
// the engine reads it).
std::vector<std::uint8_t> mendedMelody(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    convert::Options o;
    o.budget = std::max<std::size_t>(bytes.size() + 2, static_cast<std::size_t>(kSmallestBudget));
    try {
        convert::Result r = convert::convertBytes(path, bytes, o);
        if (r.report.mended) return std::move(r.smaf);
    } catch (const std::exception&) {
    }
    return {};
}

// The converter's report, cut to a message box's measure.
std::string shortReport(const convert::Report& report) {
    const std::string all = convert::describe(report, kReportDropped);
    std::string kept;
    std::size_t lines = 0, at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        if (lines == kReportLines) {
            const auto rest = static_cast<std::size_t>(std::count(all.begin() + static_cast<std::ptrdiff_t>(at),
                                                                  all.end(), '\n'));
            kept += "... and " + std::to_string(std::max<std::size_t>(rest, 1)) + " more lines (mmfconv shows all)\n";
            break;
        }
        kept += all.substr(at, end - at) + "\n";
        ++lines;
        at = end + 1;
    }
    while (!kept.empty() && kept.back() == '\n') kept.pop_back();
    return kept;
}

// Whether `path` starts with `prefix` (case aside, as Windows names go)
// followed by a separator or nothing.
bool sameFolderPrefix(const std::string& path, const std::string& prefix) {
    if (path.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = path[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a == '/') a = '\\';
        if (b == '/') b = '\\';
        if (a != b) return false;
    }
    return path.size() == prefix.size() || path[prefix.size()] == '\\' || path[prefix.size()] == '/';
}

std::uint64_t digestOf(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h ^ bytes.size();
}

}  // namespace

bool isSongName(std::string_view name) {
    return endsWithNoCase(name, ".mid") || endsWithNoCase(name, ".midi") || endsWithNoCase(name, ".wav") ||
           endsWithNoCase(name, ".mp3");
}

std::string dropName(std::string_view path) {
    // ".mmf", ".mid", ".wav", ".mp3": the last four characters, as the
    // program always named slots; ".midi" is one longer.
    if (endsWithNoCase(path, ".midi")) path.remove_suffix(1);
    return nameFromFile(path);
}

std::string Workspace::convertedFolder() const { return env_.fs.join(env_.programDir, "converted"); }

namespace {

// The slot's custom name once a drop of `path` has named it.
std::string nameAfterDrop(const Catalogue& catalogue, int slot, const std::string& path, bool named) {
    // Paths are UTF-8, names are kept in code page 1251.
    return named ? toCp1251(utf16FromUtf8(dropName(path))) : catalogue.at(slot).customName;
}

}  // namespace

std::int64_t Workspace::songBudget(int slot, const std::string& path, bool nameIt) {
    const std::string nameAfter = nameAfterDrop(catalogue_, slot, path, nameIt && slot <= kNamedSlots);
    const std::int64_t room = roomForMelody(catalogue_, env_.fs, javaSize_, slot, nameAfter);
    return std::min<std::int64_t>(melodyLimit(), room);
}

std::int64_t Workspace::melodyLimit() const {
    return readLargeMelodies(env_.cfgIni) ? kLargeMelodyBytes : kPatchlessMelodyBytes;
}

DropResult Workspace::drop(int slot, const std::string& path, bool nameIt) {
    return dropPart(slot, path, nameIt, nullptr);
}

DropResult Workspace::drop(int slot, const std::string& path, bool nameIt, const SongPart& part) {
    return dropPart(slot, path, nameIt, &part);
}

DropResult Workspace::dropPart(int slot, const std::string& path, bool nameIt, const SongPart* part) {
    const std::string before = catalogue_.at(slot).file;  // a slot out of range throws before anything changes
    DropResult r = dropOnto(slot, path, nameIt, part);
    if (r.outcome == DropOutcome::Accepted) forgetConverted(before);
    return r;
}

void Workspace::forgetConverted(const std::string& file) {
    const std::string folder = convertedFolder();
    if (file.size() <= folder.size() + 1 || !sameFolderPrefix(file, folder)) return;
    for (int n = 1; n <= kSlotCount; ++n)
        if (sameFolderPrefix(catalogue_.at(n).file, file) && catalogue_.at(n).file.size() == file.size()) return;
    env_.fs.removeFile(file);
}

DropResult Workspace::dropOnto(int slot, const std::string& path, bool nameIt, const SongPart* part) {
    const bool named = nameIt && slot <= kNamedSlots;
    const std::string nameAfter = nameAfterDrop(catalogue_, slot, path, named);
    const std::string* name = named ? &nameAfter : nullptr;
    const std::int64_t room = roomForMelody(catalogue_, env_.fs, javaSize_, slot, nameAfter);
    if (isSongName(path) || songBytes(env_.fs, path)) return dropSong(slot, path, name, room, part);

    MelodyFile file;
    if (DropResult result = checkDroppable(path, room, file); result.outcome != DropOutcome::Accepted) return result;
    return dropSmaf(slot, path, name, room, file);
}

DropResult Workspace::checkDroppable(const std::string& path, std::int64_t room, MelodyFile& file) {
    DropResult result;
    // mel.ini must be able to name the file again at the next start.
    if (std::string stored; !(result.status = env_.fs.storedPath(path, stored))) {
        result.outcome = DropOutcome::Failed;
        return result;
    }
    if (Status st = readMelody(env_.fs, path, room, file); !st) {
        result.outcome = DropOutcome::Failed;
        result.status = std::move(st);
        return result;
    }
    return judgeDrop(path, file, room);
}

DropResult Workspace::dropSmaf(int slot, const std::string& path, const std::string* nameAfter, std::int64_t room,
                               MelodyFile& file) {
    std::vector<std::uint8_t> mended = mendedMelody(path, file.bytes);
    if (mended.empty()) {
        DropResult result = judgeDrop(path, file, room);
        catalogue_.assign(slot, path, static_cast<std::int32_t>(file.size));
        if (nameAfter) catalogue_.at(slot).customName = *nameAfter;
        refreshStatusLine();
        return result;
    }
    // The check value makes it two bytes longer.
    MelodyFile copy;
    copy.size = static_cast<std::int64_t>(mended.size());
    copy.bytes = mended;
    if (DropResult result = judgeDrop(path, copy, room); result.outcome != DropOutcome::Accepted) return result;
    std::string kept;
    if (Status st = keepConverted(path, mended, kept); !st) {
        DropResult result;
        result.outcome = DropOutcome::Failed;
        result.status = std::move(st);
        return result;
    }
    DropResult result = takeConverted(slot, kept, nameAfter, room);
    if (result.outcome == DropOutcome::Accepted)
        result.conversion = "\"" + std::string(fileNameOf(path)) +
                            "\" has no check value at its end (some other programs write SMAF files so); the slot "
                            "plays a copy with one.";
    return result;
}

DropResult Workspace::dropSong(int slot, const std::string& path, const std::string* nameAfter, std::int64_t room,
                               const SongPart* part) {
    DropResult result;
    result.roomBytes = room;
    auto refuse = [&result](DropOutcome outcome, Status st) {
        result.outcome = outcome;
        result.status = std::move(st);
        return result;
    };
    if (room < kSmallestBudget)
        return refuse(DropOutcome::NoRoom,
                      Status::failure("\"" + path + "\" was not converted: the melodies and names have room for " +
                                      std::to_string(room) + " bytes more in this slot (" +
                                      std::to_string(stock::kMelodyBudgetKb) +
                                      " KB shared with Java, in blocks of 64 KB), too little for a melody. "
                                      "Nothing was changed."));
    std::vector<std::uint8_t> song;
    if (Status st = readSong(env_.fs, path, song); !st) return refuse(DropOutcome::Failed, std::move(st));
    // The largest melody the phone plays without the firmware patch, and
    // never more than the one budget rule leaves for this slot.
    const std::int64_t budget = std::min<std::int64_t>(melodyLimit(), room);
    std::vector<std::uint8_t> melody;
    std::string report;
    if (Status st = convertSong(path, song, budget, melody, report, part); !st)
        return refuse(DropOutcome::NotConverted,
                      Status::failure("\"" + path + "\" cannot be put on this slot: " + st.message() +
                                      ".\n\nNothing was changed."));
    std::string kept;
    if (Status st = keepConverted(path, melody, kept); !st) return refuse(DropOutcome::Failed, std::move(st));
    result = takeConverted(slot, kept, nameAfter, room);
    if (result.outcome == DropOutcome::Accepted) {
        result.conversion = std::move(report);
        catalogue_.at(slot).part = PartMarks{path, part ? part->startSeconds : 0, part ? part->lengthSeconds : 0};
    }
    return result;
}

Status Workspace::convertSong(const std::string& path, const std::vector<std::uint8_t>& song, std::int64_t budget,
                              std::vector<std::uint8_t>& melody, std::string& report, const SongPart* part) {
    env_.view.setBusy(true);
    env_.view.setStatusPanel(0, "Converting " + std::string(fileNameOf(path)) + "...");
    env_.view.pumpMessages();
    Status st;
    try {
        convert::Options o;
        o.budget = static_cast<std::size_t>(budget);
        if (part) {
            o.startSeconds = part->startSeconds;
            o.lengthSeconds = part->lengthSeconds;
            o.endFade = part->fadeOut ? convert::Options::EndFade::Out : convert::Options::EndFade::None;
        }
        convert::Result r = convert::convertBytes(path, song, o);
        melody = std::move(r.smaf);
        report = shortReport(r.report);
    } catch (const convert::Error& e) {
        st = Status::failure(e.what());
    } catch (const std::exception& e) {
        st = Status::failure(std::string("the converter stopped (") + e.what() + ")");
    }
    env_.view.setBusy(false);
    refreshStatusLine();
    return st;
}

Status Workspace::keepConverted(const std::string& source, const std::vector<std::uint8_t>& melody,
                                std::string& kept) {
    const std::string folder = convertedFolder();
    if (Status st = env_.fs.makeDirectory(folder); !st) return st;
    const std::string stem = stemOf(source);
    for (int n = 1; n <= kMostCopies; ++n) {
        const std::string candidate =
            env_.fs.join(folder, (n == 1 ? stem : stem + " (" + std::to_string(n) + ")") + ".mmf");
        // A folder of the name is passed over like another melody of it:
        // nothing in the converted folder is ever replaced.
        if (env_.fs.directoryExists(candidate)) continue;
        if (env_.fs.fileExists(candidate)) {
            // The same melody again (the same song for the same budget) is
            // taken as it is; any other melody of the name stays untouched.
            std::vector<std::uint8_t> there;
            if (readWholeFile(env_.fs, candidate, there) && there == melody) {
                kept = candidate;
                return {};
            }
            continue;
        }
        if (Status st = writeAtomically(env_.fs, candidate, melody); !st) return st;
        kept = candidate;
        return {};
    }
    return Status::failure("\"" + folder + "\" holds " + std::to_string(kMostCopies) + " melodies named after \"" +
                           stem + "\" already. Remove some of them and drop the song again. Nothing was changed.");
}

DropResult Workspace::takeConverted(int slot, const std::string& kept, const std::string* nameAfter,
                                    std::int64_t room) {
    // The file as written, checked as any dropped melody is.
    MelodyFile file;
    DropResult result = checkDroppable(kept, room, file);
    if (result.outcome != DropOutcome::Accepted) return result;
    catalogue_.assign(slot, kept, static_cast<std::int32_t>(file.size));
    if (nameAfter) catalogue_.at(slot).customName = *nameAfter;
    refreshStatusLine();
    result.convertedPath = kept;
    return result;
}

std::string Workspace::previewSong(const std::string& path, std::string& problem) {
    problem.clear();
    std::vector<std::uint8_t> song;
    if (Status st = readSong(env_.fs, path, song); !st) {
        problem = "The song cannot be played: " + st.message();
        return {};
    }
    const std::uint64_t digest = digestOf(song);
    if (path == previewSource_ && digest == previewDigest_ && env_.fs.fileExists(previewScratch())) return previewScratch();
    std::string scratch = writePreview(path, song, kPatchlessMelodyBytes, nullptr, problem);
    if (!scratch.empty()) {
        previewSource_ = path;
        previewDigest_ = digest;
    }
    return scratch;
}

Status Workspace::readSongFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    return readSong(env_.fs, path, bytes);
}

std::string Workspace::previewPart(const std::string& path, const SongPart& part, std::int64_t budget,
                                   std::string& problem) {
    problem.clear();
    std::vector<std::uint8_t> song;
    if (Status st = readSong(env_.fs, path, song); !st) {
        problem = "The song cannot be played: " + st.message();
        return {};
    }
    return writePreview(path, song, budget, &part, problem);
}

std::string Workspace::previewScratch() { return env_.fs.join(convertedFolder(), "preview.tmp"); }

// The song (or a part of it) converted into the one preview scratch file.
// The scratch then holds this conversion, not the song's usual one: the
// caller records what it holds.
std::string Workspace::writePreview(const std::string& path, const std::vector<std::uint8_t>& song,
                                    std::int64_t budget, const SongPart* part, std::string& problem) {
    const char* what = part ? "The part" : "The song";
    previewSource_.clear();
    std::vector<std::uint8_t> melody;
    std::string report;
    if (Status st = convertSong(path, song, budget, melody, report, part); !st) {
        problem = part ? "The part cannot be played: " + st.message() + "."
                       : "\"" + path + "\" cannot be played: " + st.message() + ".";
        return {};
    }
    const std::string scratch = previewScratch();
    Status st = env_.fs.makeDirectory(convertedFolder());
    if (st) st = writeAtomically(env_.fs, scratch, melody);
    if (!st) {
        problem = std::string(what) + " cannot be played: " + st.message();
        return {};
    }
    return scratch;
}

}  // namespace melodies
