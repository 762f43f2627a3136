/*
 * The slot catalogue: each slot holds a replacement file, its stored size, a custom name (only on
 * slots up to kNamedSlots) and part marks for a song. loadCatalogue fills it from the "MEL"
 * section of an INI store and saveCatalogue writes it back, with paths passed through the file
 * system's loadedPath and storedPath. The size helpers add up custom names (each with its 0x00)
 * and the stored sizes of files that still exist. They weigh that total against the melody budget,
 * less the Java size, in whole blocks, and computeStatusLine turns the same totals into the status
 * bar texts.
 */
#include "model/catalogue.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace melodies {

namespace {

constexpr std::string_view kMel = "MEL";

std::string sizeKey(int n) { return "size" + std::to_string(n); }
std::string nameKey(int n) { return "name" + std::to_string(n); }
std::string songKey(int n) { return "song" + std::to_string(n); }
std::string partStartKey(int n) { return "partstart" + std::to_string(n); }
std::string partLengthKey(int n) { return "partlength" + std::to_string(n); }

PartMarks readPart(SettingsStore& melIni, FileSystem& fs, int n) {
    PartMarks p;
    p.song = readText(melIni, kMel, songKey(n), "");
    if (p.song.empty()) return p;
    p.song = fs.loadedPath(p.song);
    // The keys hold milliseconds; a negative value counts as 0, and 1500 reads as 1.5 seconds.
    p.startSeconds = std::max(0, readInt(melIni, kMel, partStartKey(n), 0)) / 1000.0;
    p.lengthSeconds = std::max(0, readInt(melIni, kMel, partLengthKey(n), 0)) / 1000.0;
    return p;
}

// The part's keys; a slot without a song empties the keys left from before.
Status writePart(SettingsStore& melIni, FileSystem& fs, int n, const PartMarks& p) {
    std::string stored;
    // A song whose stored form cannot be made is treated as no song: its keys are emptied and no
    // error is returned.
    if (p.chosen() && !fs.storedPath(p.song, stored)) stored.clear();
    if (stored.empty()) {
        // When the song key is absent there is nothing left from before, so no empty keys are
        // added to the store.
        if (!melIni.read(kMel, songKey(n))) return {};
        for (const std::string& key : {songKey(n), partStartKey(n), partLengthKey(n)})
            if (Status st = melIni.write(kMel, key, ""); !st) return st;
        return {};
    }
    if (Status st = melIni.write(kMel, songKey(n), stored); !st) return st;
    // Seconds go back to whole milliseconds: 1.2345 s gives llround(1234.5), which is 1235.
    if (Status st = writeInt(melIni, kMel, partStartKey(n), std::llround(p.startSeconds * 1000)); !st) return st;
    return writeInt(melIni, kMel, partLengthKey(n), std::llround(p.lengthSeconds * 1000));
}

// Decimal text of a signed value, "-" when negative.
std::string dec(std::int64_t v) { return std::to_string(v); }

// Upper-case hex with at least `digits` digits; a negative value is shown as
// its 32-bit two's complement.
std::string hex(std::int64_t v, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    // The cast keeps the low 32 bits, so -1 shows as "FFFFFFFF". Padding only adds leading zeros
    // and never cuts: hex(0x1ABC, 2) gives "1ABC".
    auto u = static_cast<std::uint32_t>(v);
    std::string s;
    do {
        s.insert(s.begin(), kDigits[u & 0xF]);
        u >>= 4;
    } while (u != 0);
    while (static_cast<int>(s.size()) < digits) s.insert(s.begin(), '0');
    return s;
}

}  // namespace

Catalogue::Catalogue() {
    for (int n = 1; n <= kSlotCount; ++n) slots_[static_cast<std::size_t>(n - 1)].defaultName = stock::defaultName(n);
}

Slot& Catalogue::at(int slot) {
    if (slot < 1 || slot > kSlotCount) throw std::out_of_range("melody slot " + std::to_string(slot));
    return slots_[static_cast<std::size_t>(slot - 1)];
}

// Shares the checked lookup, so the const form also throws out_of_range outside 1..kSlotCount.
const Slot& Catalogue::at(int slot) const { return const_cast<Catalogue*>(this)->at(slot); }

const std::string& Catalogue::displayName(int slot) const {
    const Slot& s = at(slot);
    return s.customName.empty() ? s.defaultName : s.customName;
}

// Returns 0 when no default name matches exactly; case counts.
int Catalogue::slotOfDefaultName(std::string_view name) {
    for (int n = 1; n <= kSlotCount; ++n)
        if (name == stock::defaultName(n)) return n;
    return 0;
}

void Catalogue::assign(int slot, std::string file, std::int32_t size) {
    Slot& s = at(slot);
    s.file = std::move(file);
    s.size = size;
    s.part = {};
}

void Catalogue::reset(int slot) {
    Slot& s = at(slot);
    s.file.clear();
    s.size = 0;
    s.customName.clear();
    s.part = {};
}

void Catalogue::rename(int slot, const std::string& text) {
    Slot& s = at(slot);
    // at() runs first, so a bad slot still throws. Slots past kNamedSlots never take a name, and
    // text equal to the default name clears the custom one so the default shows.
    if (slot > kNamedSlots) return;
    if (text.empty() || text == s.defaultName)
        s.customName.clear();
    else
        s.customName = text;
}

void Catalogue::clearName(int slot) { at(slot).customName.clear(); }

void loadCatalogue(Catalogue& catalogue, SettingsStore& melIni, FileSystem& fs) {
    for (int n = 1; n <= kSlotCount; ++n) {
        Slot& s = catalogue.at(n);
        s.defaultName = stock::defaultName(n);
        s.file.clear();
        s.size = 0;
        s.customName.clear();
        s.part = {};
        // The path key is the bare slot number. When the file is gone, the size and part keys are
        // not read and the slot stays empty, but the custom name is still read.
        std::string path = readText(melIni, kMel, std::to_string(n), "");
        if (!path.empty()) path = fs.loadedPath(path);
        if (!path.empty() && fs.fileExists(path)) {
            s.file = std::move(path);
            s.size = readInt(melIni, kMel, sizeKey(n), 0);
            s.part = readPart(melIni, fs, n);
        }
        if (n <= kNamedSlots) s.customName = readText(melIni, kMel, nameKey(n), "");
    }
}

Status saveCatalogue(Catalogue& catalogue, SettingsStore& melIni, FileSystem& fs) {
    for (int n = 1; n <= kSlotCount; ++n) {
        Slot& s = catalogue.at(n);
        std::string stored;
        if (Status st = fs.storedPath(s.file, stored); !st) return st;
        if (Status st = melIni.write(kMel, std::to_string(n), stored); !st) return st;
        // A slot with a file but no size is measured now. A zero size writes nothing, so an old
        // size key is left as it was.
        if (!s.file.empty() && s.size == 0 && fs.fileExists(s.file)) s.size = probeSize(fs, s.file);
        if (s.size != 0)
            if (Status st = writeInt(melIni, kMel, sizeKey(n), s.size); !st) return st;
        if (n <= kNamedSlots)
            if (Status st = melIni.write(kMel, nameKey(n), s.customName); !st) return st;
        // A slot without a file passes empty marks, so writePart empties its song keys.
        if (Status st = writePart(melIni, fs, n, s.file.empty() ? PartMarks{} : s.part); !st) return st;
    }
    return {};
}

std::string nameFromFile(std::string_view path) {
    const auto cut = path.find_last_of("\\/:");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    // Drops the last four characters as the extension: "C:\a\my_song.mp3" gives "my song", and a
    // name of four characters or fewer gives "".
    name = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string_view();
    std::string result(name);
    for (char& c : result)
        if (c == '_') c = ' ';
    return result;
}

std::int64_t roundUpBlocks(std::int64_t total) {
    // An exact multiple still gains one block: 65536 gives 131072, and 1 gives 65536.
    if (total == 0) return 0;
    return (total / stock::kMelodyBlock + 1) * stock::kMelodyBlock;
}

// Positive values round up and negative ones toward zero: 1025 gives 2, and -1023 gives 0.
std::int64_t kilobytes(std::int64_t bytes) { return bytes > 0 ? (bytes + 1023) / 1024 : bytes / 1024; }

std::string kilobytesText(std::int64_t bytes) { return dec(kilobytes(bytes)) + " KB"; }

std::int64_t namesBytes(const Catalogue& catalogue) {
    std::int64_t total = 0;
    for (int n = 1; n <= kNamedSlots; ++n)
        if (const std::string& name = catalogue.at(n).customName; !name.empty())
            total += static_cast<std::int64_t>(name.size()) + 1;
    return total;
}

// Skipping exceptSlot leaves that slot's current melody out, so the room asked for it is the room
// for its replacement.
std::int64_t melodiesBytes(const Catalogue& catalogue, FileSystem& fs, int exceptSlot) {
    std::int64_t total = 0;
    for (int n = 1; n <= kSlotCount; ++n) {
        const Slot& s = catalogue.at(n);
        if (n != exceptSlot && !s.file.empty() && fs.fileExists(s.file)) total += s.size;
    }
    return total;
}

std::int64_t imageRoom(std::int32_t javaSize) {
    // A total T rounds to (T div 65536 + 1) blocks, which must not pass the
    // budget: T may reach one byte short of the last whole block.
    const std::int64_t budget = (std::int64_t(stock::kMelodyBudgetKb) - javaSize / 1024) * 1024;
    // When the Java size is above the budget, the budget is negative and the room is 0.
    const std::int64_t blocks = budget < 0 ? 0 : budget / stock::kMelodyBlock;
    return blocks == 0 ? 0 : blocks * stock::kMelodyBlock - 1;
}

std::int64_t roomForMelody(const Catalogue& catalogue, FileSystem& fs, std::int32_t javaSize, int slot,
                           const std::string& nameAfter) {
    // The slot's name is counted as it will be: with "Abc" now and "Hello" after, the total grows
    // by 2 bytes.
    std::int64_t names = namesBytes(catalogue);
    if (slot >= 1 && slot <= kNamedSlots) {
        const std::string& now = catalogue.at(slot).customName;
        if (!now.empty()) names -= static_cast<std::int64_t>(now.size()) + 1;
        if (!nameAfter.empty()) names += static_cast<std::int64_t>(nameAfter.size()) + 1;
    }
    return roomForMelody(names + melodiesBytes(catalogue, fs, slot), javaSize);
}

std::int64_t roomForMelody(std::int64_t others, std::int32_t javaSize) {
    // The room never goes below 0, even when the others already pass the limit.
    const std::int64_t room = imageRoom(javaSize) - others;
    return room < 0 ? 0 : room;
}

StatusLine computeStatusLine(const Catalogue& catalogue, FileSystem& fs, std::int32_t javaSize) {
    StatusLine line;
    for (int n = 1; n <= kSlotCount; ++n) {
        const Slot& s = catalogue.at(n);
        if (!s.file.empty() && fs.fileExists(s.file)) line.total += s.size;
    }
    // Only melody sizes are counted here; custom names are left out, unlike in roomForMelody.
    line.rounded = roundUpBlocks(line.total);
    line.roundedKb = static_cast<std::int32_t>(line.rounded / 1024);
    // An untouched catalogue shows the bracket of -65536 bytes: "-64".
    const std::int64_t bracket = (line.total == 0 ? -std::int64_t(stock::kMelodyBlock) : line.total) / 1024;
    // Goes negative when the Java size and the rounded melodies pass the budget.
    line.freeKb = std::int64_t(stock::kMelodyBudgetKb) - javaSize / 1024 - line.rounded / 1024;
    line.panel0 = "Melodies size: " + dec(line.rounded / 1024) + " KB [" + dec(bracket) + " KB]";
    line.panel1 = "JAVA: " + dec(line.freeKb) + " KB";
    // The offset is padded to six hex digits so that the "0x01" prefix joins it into one flash
    // address.
    if (line.rounded != 0)
        line.hint = "Flashing from: 0x01" + hex(std::int64_t(stock::kMelodyAreaTop) - line.rounded, 6);
    else
        line.note = "No melodies of your own yet: drag some onto the slots.";
    return line;
}

}  // namespace melodies
