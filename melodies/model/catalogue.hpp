// The slot catalogue: what the user has put into each of the phone's 114
// melody slots, its persistence in mel.ini, and the status line figures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/platform.hpp"
#include "stock/stock.hpp"

namespace melodies {

inline constexpr int kSlotCount = stock::kSlotCount;    // 114
inline constexpr int kNamedSlots = stock::kNamedSlots;  // 38

// The song a slot's melody was converted from and the part of it that was
// kept, so that "Choose part" opens on that song where it was left: mel.ini
// "song"n (the path), "partstart"n and "partlength"n (milliseconds).
struct PartMarks {
    std::string song;          // empty: the slot's file is no converted song
    double startSeconds = 0;
    double lengthSeconds = 0;  // 0: to the end of the song
    bool chosen() const { return !song.empty(); }
};

struct Slot {
    std::string defaultName;
    std::string file;          // replacement .mmf, empty: the stock melody
    std::int32_t size = 0;     // cached size of `file`; 0: not measured yet
    std::string customName;    // slots 1..38 only; empty: the default name
    PartMarks part;            // the part of the song its file was converted from

    bool changed() const { return !file.empty(); }
    bool renamed() const { return !customName.empty(); }
};

class Catalogue {
public:
    Catalogue();  // every slot stock, under its default name

    // Slots are numbered 1..114; anything else throws std::out_of_range.
    Slot& at(int slot);
    const Slot& at(int slot) const;

    // Text of the slot's row: the custom name when set, else the default name.
    const std::string& displayName(int slot) const;
    // Slot whose default name is `name` (1..114), or 0.
    static int slotOfDefaultName(std::string_view name);

    // The list's edits. Custom names exist for slots 1..38 only; the name
    // calls do nothing for other slots.
    void assign(int slot, std::string file, std::int32_t size);
    void reset(int slot);                          // stock sound, default name, size 0
    void rename(int slot, const std::string& text);  // empty or the default name clears
    void clearName(int slot);

private:
    std::array<Slot, kSlotCount> slots_;
};

// mel.ini, section "MEL": key n (file), "size"n, "name"n (n <= 38), and
// "partstart"n, "partlength"n of a chosen part. A file
// that no longer exists loads as stock and its size key is ignored; custom
// names load whether or not the file exists.
void loadCatalogue(Catalogue& catalogue, SettingsStore& melIni, FileSystem& fs);
// Writes all 114 slots; measures a replacement whose size is still 0 and
// caches the result. Stops at the first write that fails.
Status saveCatalogue(Catalogue& catalogue, SettingsStore& melIni, FileSystem& fs);

// Name a dropped file gives its slot: the file name without folder and
// without its last four characters, underscores turned into spaces.
std::string nameFromFile(std::string_view path);

// Figures and texts of the status line.
struct StatusLine {
    std::int64_t total = 0;        // S: bytes of the replacement melodies that exist
    std::int64_t rounded = 0;      // R: S rounded up to whole 64 KB blocks, plus one when exact
    std::int32_t roundedKb = 0;    // R div 1024, kept for the drop limit and MelSize
    std::int64_t freeKb = 0;       // 1152 - JavaSize div 1024 - R div 1024
    std::string panel0;            // "Melodies size: 64 KB [0 KB]"
    std::string panel1;            // "JAVA: 1088 KB"
    std::optional<std::string> hint;  // "Flashing from: 0x017F0000"; none when R is 0
    // The third panel's words: what the figures of an empty list mean.
    std::string note;
};
StatusLine computeStatusLine(const Catalogue& catalogue, FileSystem& fs, std::int32_t javaSize);

// Rounded size of a total: 0 for 0, else the next multiple of 65536 above it.
std::int64_t roundUpBlocks(std::int64_t total);

// Whole kilobytes of a size as every window shows them: rounded up, as
// file browsers show sizes, so a file of a few bytes is never "0 KB" and
// the file list and the size hint over a slot agree.
std::int64_t kilobytes(std::int64_t bytes);
std::string kilobytesText(std::int64_t bytes);  // "12 KB"

// Melodies over this size play only once the large-melody patch is in the
// phone.
inline constexpr std::int64_t kPatchlessMelodyBytes = 65536;
// The largest melody a song is converted into once the phone has the
// large-melody patch: the phone plays the first 256 KB of a melody.
inline constexpr std::int64_t kLargeMelodyBytes = 262144;

// The one budget rule of the melody area, applied at a drop, at a rename
// and at "Flash!": the image (the custom names of slots 1..38, each with its
// 0x00 byte, then the melodies) takes whole 64 KB blocks, one more when its
// size is an exact multiple, and those blocks must fit into the 1152 KB
// budget less the Java area (JavaSize div 1024 KB). So an image never
// reaches below 0x16E0000 nor into the space kept for Java.
//
// Bytes the custom names take in the image.
std::int64_t namesBytes(const Catalogue& catalogue);
// Bytes of the replacement melodies whose files exist (cached sizes),
// leaving out `exceptSlot` (0: none).
std::int64_t melodiesBytes(const Catalogue& catalogue, FileSystem& fs, int exceptSlot = 0);
// The most bytes of names and melodies that fit; 0 when nothing does.
std::int64_t imageRoom(std::int32_t javaSize);

// The most bytes a melody dropped onto `slot` may have so that the image
// stays within imageRoom: the slot's present file does not count, since the
// new one replaces it, and the names count as they will be after the drop
// (`nameAfter`: the slot's custom name once the drop has named it). 0 when
// nothing fits.
std::int64_t roomForMelody(const Catalogue& catalogue, FileSystem& fs, std::int32_t javaSize, int slot,
                           const std::string& nameAfter);
// The same from the bytes of everything else in the image (names and the
// other slots' melodies).
std::int64_t roomForMelody(std::int64_t otherBytes, std::int32_t javaSize);

}  // namespace melodies
