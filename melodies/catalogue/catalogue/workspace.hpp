// The melody workspace: the slot catalogue with its program-wide state and
// every operation the windows call on it (start-up and close, status line,
// drops and edits, "Flash!", the large-melody patch, dump extraction). It
// reaches the platform only through the interfaces of catalogue/platform.hpp
// and image/flasher.hpp, so it runs and is tested without a screen.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/catalogue.hpp"
#include "catalogue/platform.hpp"
#include "catalogue/settings.hpp"
#include "dump/extract.hpp"
#include "image/flasher.hpp"
#include "image/image.hpp"

namespace melodies {

struct Environment {
    SettingsStore& melIni;     // mel.ini beside the program
    MachineValues& registry;   // HKLM "SOFTWARE\QxSoft\C100"
    FileSystem& fs;
    Flasher& flasher;
    WorkspaceView& view;
    std::string programDir;    // folder of the executable
    // cfg.ini beside the program, read at the moment of use; none: the
    // program does not drive the simulated phone.
    SettingsStore* cfgIni = nullptr;
};

enum class DropOutcome {
    Ignored,    // the melody budget is used up: no message, nothing changes
    Accepted,   // the slot took the file
    Failed,     // the file cannot be opened; status has the text; slot unchanged
};
struct DropResult {
    DropOutcome outcome = DropOutcome::Ignored;
    bool playsOnlyFirst84Seconds = false;  // over 262144 bytes: show the notice
    Status status;
};

enum class FlashOutcome {
    Flashed,        // InitFlash returned true and every file was handed over
    NotStarted,     // InitFlash returned false (the flasher has told the user)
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

    // The drop limit: JavaSize div 1024 + R div 1024 reaches 1152 KB.
    bool dropAllowed() const;
    // A file dropped on a slot; `nameIt` on the Melodies tab. Refreshes the
    // status line when accepted.
    DropResult drop(int slot, const std::string& path, bool nameIt);

    // "Flash!" with the settings window's options at the moment of the click.
    FlashResult flash(const Options& options);
    // "Support > 64KB melodies (patch)": one-file run of the firmware's patch.
    FlashResult flashPatch(const Options& options);
    bool flashing() const { return flashing_; }

    // Extraction from a dump the user chose into programDir\FWMEL; shows and
    // hides the progress bar and reports failures itself. A request while
    // one runs is ignored (Busy).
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
