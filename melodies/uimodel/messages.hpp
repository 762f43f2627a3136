// What the windows tell the owner in words, free of window types so it is
// tested natively: how a flashing run ended (what reached the phone, what
// did not, what to do next), and what the phone will show of a name it
// cannot write. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/flasher.hpp"

namespace ui {

// What each file of a run is to the phone.
enum class FlashedRole {
    SlotTable,  // the slot table sector (mtdX.bin at 0x16D0000)
    NameTable,  // the name table sector (ntdX.bin at 0x13F0000)
    Image,      // melodies.bin: the names and melodies the tables point at
    Patch,      // the large-melody patch (64dX.bin at 0x1140000)
};

struct FlashedFile {
    FlashedRole role;
    std::string path;
    std::uint32_t address = 0;  // where it was written (0: not known)
};

// The run as the program started it.
struct FlashContext {
    std::vector<FlashedFile> files;  // in the order they were handed over
    int port = 1;                    // 1 = COM1
    bool fastSpeed = false;          // 460800 bit/s
    bool useDownloadTool = false;
    bool started = true;             // InitFlash returned true
};

struct OutcomeText {
    enum class Kind {
        Good,            // written and checked
        NothingWritten,  // the phone is as it was
        Harmed,          // part of the phone was erased or written: it needs another flash
        Unknown,         // the flasher did not say (a library without the outcome)
    };
    Kind kind = Kind::Good;
    std::string summary;  // one line for the status bar
    std::string details;  // the whole story: what happened, what reached the phone, what to do next
};

OutcomeText describeOutcome(const melodies::RunReport& report, const FlashContext& context);

// What the phone holds of a file the run stopped in after the phone had
// taken `taken` bytes of it: which part was written, where, and what the
// rest means to the owner.
std::string partWrittenText(const FlashedFile& file, std::uint32_t taken);

// What the phone will show of a typed name with characters code page 1251
// lacks: those become "?" (and "Ё"/"ё" lose their dots, as the phone's
// character table writes them). Nothing for a name code page 1251 writes.
std::optional<std::u16string> phoneShows(std::u16string_view typed);
// The rename's warning for such a name, or empty when there is none.
std::string renameWarning(std::u16string_view typed);

}  // namespace ui
