// The melody workspace: the slot catalogue with its program-wide state and
// every operation the windows call on it (start-up and close, status line,
// drops and edits, "Flash!", the large-melody patch, dump extraction). It
// reaches the platform only through the interfaces of model/platform.hpp
// and model/flasher.hpp, so it runs and is tested without a screen.
#pragma once

#include <cstdint>
#include <string>

#include "model/catalogue.hpp"
#include "model/platform.hpp"
#include "model/settings.hpp"
#include "dump/extract.hpp"
#include "model/flasher.hpp"
#include "image/image.hpp"

namespace melodies {

struct Environment {
    SettingsStore& melIni;     // mel.ini beside the program
    SettingsStore& cfgIni;     // cfg.ini beside the program, read at the moment of use
    MachineValues& registry;   // HKLM "SOFTWARE\QxSoft\C100"
    FileSystem& fs;
    Flasher& flasher;
    WorkspaceView& view;
    std::string programDir;    // folder of the executable
};

// A drop that is refused always says why (status), and leaves the slot as
// it was.
enum class DropOutcome {
    Accepted,   // the slot took the file
    Failed,     // the file cannot be opened or measured
    NotSmaf,    // the file is no SMAF melody
    NoRoom,     // it does not fit into what the Java area leaves; roomBytes says what does
};
struct DropResult {
    DropOutcome outcome = DropOutcome::Failed;
    bool playsOnlyFirst84Seconds = false;  // over 262144 bytes: show the notice
    bool needsPatch = false;               // over 64 KB: plays only with the large-melody patch
    std::int64_t roomBytes = 0;            // NoRoom: the most a melody may have in that slot
    Status status;                         // a refusal's text
    // What the user is told about an accepted drop: "Will be played only
    // first 84 seconds" and the patch notice, one paragraph each; empty
    // when there is nothing to say.
    std::string notice() const;
};
// The verdict on a file of `size` bytes whose first bytes are `head`,
// dropped where `roomBytes` are left: refused with its text, or accepted
// with its notices.
DropResult judgeDrop(const std::string& path, std::string_view head, std::int64_t size, std::int64_t roomBytes);

enum class FlashOutcome {
    Flashed,        // InitFlash returned true and every file was handed over: the window
                    // tells the flasher's outcome
    NotStarted,     // InitFlash returned false: the window tells the flasher's outcome
    Failed,         // nothing flashed; status has the text (already shown)
    Busy,           // a flash operation is already running: ignored
};
struct FlashResult {
    FlashOutcome outcome = FlashOutcome::Failed;
    Status status;
    FlashRun run;          // what InitFlash was given
    ImageBuild build;      // what was written beside the program ("Flash!" only)
};

class Workspace {
public:
    explicit Workspace(Environment env);

    Catalogue& catalogue() { return catalogue_; }
    const Catalogue& catalogue() const { return catalogue_; }

    std::int32_t javaSize() const { return javaSize_; }
    std::int32_t roundedKb() const { return roundedKb_; }  // R div 1024 of the last refresh
    bool firstTab() const { return firstTab_; }
    void setFirstTab(bool on) { firstTab_ = on; }

    // cfg.ini: the settings window's options, the main window's layout and
    // the first-run warning. Writes return their failure; nothing is shown.
    Options options() const { return readOptions(env_.cfgIni); }
    Status saveOptions(const Options& options) { return writeOptions(env_.cfgIni, options); }
    // The folder is kept as the other paths are (FileSystem::storedPath); one
    // that cannot be kept leaves the folder stored before.
    Layout layout() const {
        Layout l = readLayout(env_.cfgIni);
        l.folder = env_.fs.loadedPath(l.folder);
        return l;
    }
    Status saveLayout(Layout layout) {
        if (std::string stored; env_.fs.storedPath(layout.folder, stored)) layout.folder = stored;
        else layout.folder = readLayout(env_.cfgIni).folder;
        return writeLayout(env_.cfgIni, layout);
    }
    bool warningDue() const { return melodies::warningDue(env_.cfgIni); }
    // The warning is closed, "Don't show" ticked or not. `firstRun` is set
    // when there was no cfg.ini before: the settings window comes next.
    Status closeWarning(bool dontShowAgain, bool& firstRun);

    // The list's edits of one slot (1..114).
    // Delete: the stock melody and the default name again; false when the
    // slot had no replacement. Refreshes the status line.
    bool clearSlot(int slot);
    // Rename dialog's "OK": an empty name or the default name clears the
    // custom name (slots 1..38 only). Returns the row's new text.
    const std::string& rename(int slot, const std::string& typed);
    const std::string& restoreDefaultName(int slot);
    // Whether the slot's replacement file is on disk (Delete is offered then).
    bool replacementPresent(int slot) const;
    // Text of the size hint over the slot's row: whole KB and the file;
    // empty when there is nothing to show.
    std::string sizeHint(int slot) const;
    // What a double click on the slot plays: its replacement, else the stock
    // melody once extracted; empty when there is neither.
    std::string previewPath(int slot) const;
    bool stockMelodiesPresent() const;

    // Start-up: JavaSize from the registry, the catalogue from mel.ini, the
    // status line; sets the first-tab flag.
    void startup();
    // Recomputes the figures and sets the status panels and, when R is not
    // 0, the hint. Returns what it showed.
    StatusLine refreshStatusLine();
    // mel.ini from the catalogue; a failure is returned, not shown.
    Status saveCatalogue();
    // Close: unless a flash is running, "Saving...", pump, save (a failure
    // is shown); then MelSize := R * 1024 (failures ignored).
    void close();

    // A file dropped on a slot; `nameIt` on the Melodies tab. Takes only a
    // SMAF melody that fits into the room left (the slot's present file
    // does not count). Refreshes the status line when accepted.
    DropResult drop(int slot, const std::string& path, bool nameIt);

    // "Flash!" with the settings window's options at the moment of the click.
    FlashResult flash(const Options& options);
    // "Support > 64KB melodies (patch)": one-file run of the firmware's patch.
    // It writes the phone's firmware, so the window asks patchQuestion first.
    FlashResult flashPatch(const Options& options);
    std::string patchQuestion(const Options& options) const;
    bool flashing() const { return flashing_; }

    // Extraction from a dump the user chose into programDir\FWMEL; shows and
    // hides the progress bar, and tells the user what was extracted and
    // where, or why nothing was. A request while one runs is ignored (Busy):
    // check extracting() before asking for a dump.
    ExtractOutcome extract(const std::string& dumpPath);
    bool extracting() const { return extracting_; }
    std::string melodiesFolder() const;          // programDir\FWMEL
    std::string stockMelodyPath(int slot) const;  // programDir\FWMEL\<default name>.mmf

private:
    FlashRun runFor(const Options& options, int fileCount) const;
    // Refuses a stand-in firmware file (one that carries the stand-in mark)
    // unless cfg.ini says the program drives the simulated phone. A file
    // that cannot be read passes: the step that reads it reports it.
    Status refuseStandIn(const std::string& path) const;

    Environment env_;
    Catalogue catalogue_;
    std::int32_t javaSize_ = 0;
    std::int32_t roundedKb_ = 0;
    bool firstTab_ = false;
    bool flashing_ = false;
    bool patching_ = false;
    bool extracting_ = false;
};

}  // namespace melodies
