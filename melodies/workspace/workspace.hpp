// The melody workspace: the slot catalogue with its program-wide state and
// every operation the windows call on it (start-up and close, status line,
// drops and edits, "Flash!", the large-melody patch, dump extraction). It
// reaches the platform only through the interfaces of model/platform.hpp
// and model/flasher.hpp, so it runs and is tested without a screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.hpp"
#include "model/platform.hpp"
#include "model/settings.hpp"
#include "dump/extract.hpp"
#include "model/flasher.hpp"
#include "image/image.hpp"
#include "model/smaf_check.hpp"
#include "workspace/preflight.hpp"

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
    Accepted,      // the slot took the file
    Failed,        // the file cannot be opened or measured
    NotSmaf,       // the engine's parser refuses the file (status says why)
    NoRoom,        // it does not fit into what the Java area leaves; roomBytes says what does
    NotConverted,  // a song that does not convert into a melody for the slot (status says why)
};
struct DropResult {
    DropOutcome outcome = DropOutcome::Failed;
    bool playsOnlyFirst84Seconds = false;  // over 262144 bytes: show the notice
    bool needsPatch = false;               // over 64 KB: plays only with the large-melody patch
    std::int64_t roomBytes = 0;            // NoRoom: the most a melody may have in that slot
    Status status;                         // a refusal's text
    // A song converted at the drop, or a SMAF file given its check value:
    // the file in the converted folder that the slot now points at, and
    // what the conversion kept, in lines short enough for a message box.
    std::string convertedPath;
    std::string conversion;
    // What the user is told about an accepted drop: "Will be played only
    // first 84 seconds" and the patch notice, one paragraph each; empty
    // when there is nothing to say.
    std::string notice() const;
};
// The part of a song the owner chose in the "Choose part" window: where it
// starts, how long it is (0: to the end of the song), and whether it fades
// out where it ends inside the song.
struct SongPart {
    double startSeconds = 0;
    double lengthSeconds = 0;
    bool fadeOut = true;
};

// Songs the drop converts into melodies, by their names: MIDI (".mid",
// ".midi"), WAV and MP3, in any case. A file whose first bytes say MIDI,
// WAV or MP3 is converted whatever its name.
bool isSongName(std::string_view name);
// The name a dropped file gives its slot on the Melodies tab: the file's
// name without folder and extension, underscores turned into spaces.
std::string dropName(std::string_view path);

// The verdict on a dropped file, read and checked by readMelody, where
// `roomBytes` are left: refused with its text, or accepted with its notices.
DropResult judgeDrop(const std::string& path, const MelodyFile& file, std::int64_t roomBytes);

enum class FlashOutcome {
    Flashed,        // InitFlash returned true and every file was handed over: the window
                    // tells the flasher's outcome
    NotStarted,     // InitFlash returned false: the window tells the flasher's outcome
    Failed,         // nothing flashed; status has the text (already shown)
    Busy,           // a flash operation is already running: ignored
    Cancelled,      // the owner answered no to a question: nothing flashed
    NotThisPhone,   // the phone check found a difference before any erase: nothing written
};
struct FlashResult {
    FlashOutcome outcome = FlashOutcome::Failed;
    Status status;
    FlashRun run;          // what InitFlash was given
    ImageBuild build;      // what was written beside the program ("Flash!" only)
    bool namesFlashed = false;  // the name table file was handed over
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
    // slot had no replacement. Refreshes the status line. A melody the
    // drop made in the converted folder goes with it unless another slot
    // uses it (so does one a later drop onto the slot replaces).
    bool clearSlot(int slot);
    // Rename dialog's "OK": an empty name or the default name clears the
    // custom name (slots 1..38 only). A longer name that would take the
    // image past the budget is refused with its text and changes nothing.
    // The row's text is then catalogue().displayName(slot).
    Status rename(int slot, const std::string& typed);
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

    // A file dropped on a slot; `nameIt` on the Melodies tab. Takes a SMAF
    // melody that fits into the room left (the slot's present file does not
    // count), and a song (isSongName, or MIDI, WAV, MP3 by its bytes),
    // converted for the slot's budget: 64 KB, or less when the room left is
    // less. A converted song, and a SMAF file without its check value
    // (mended), are kept in convertedFolder() and the slot points there.
    // Refreshes the status line when accepted.
    DropResult drop(int slot, const std::string& path, bool nameIt);
    // The same for the part of a song the owner chose; the slot remembers
    // the part (Slot::part) for the next "Choose part".
    DropResult drop(int slot, const std::string& path, bool nameIt, const SongPart& part);
    // The most bytes a song converted for `slot` may take (the drop's
    // budget): the largest melody the phone plays, and never more than the
    // one budget rule leaves there once the drop has named it (`nameIt`).
    std::int64_t songBudget(int slot, const std::string& path, bool nameIt);
    // The largest melody a song becomes: 64 KB, or what the large-melody
    // patch lets the phone play once it has it (cfg.ini "LARGEMEL", set
    // when the patch was flashed from here or the owner says so).
    std::int64_t melodyLimit() const;
    bool largeMelodies() const { return readLargeMelodies(env_.cfgIni); }
    Status setLargeMelodies(bool patched) { return writeLargeMelodies(env_.cfgIni, patched); }
    // programDir\converted: converted songs and mended melodies, each named
    // after its source (song.mid -> song.mmf; "song (2).mmf" where a
    // different melody has the name already).
    std::string convertedFolder() const;
    // The song at `path` as a drop onto a slot with room would convert it,
    // in a scratch file of the converted folder for the preview; its path,
    // or empty with `problem` saying why there is none.
    std::string previewSong(const std::string& path, std::string& problem);
    // The chosen part of the song as the drop onto a slot with `budget`
    // would convert it, in the same scratch file; empty with `problem`.
    std::string previewPart(const std::string& path, const SongPart& part, std::int64_t budget,
                            std::string& problem);
    // A song's bytes, for the "Choose part" window (songs over 256 MB refused).
    Status readSongFile(const std::string& path, std::vector<std::uint8_t>& bytes);

    // "Flash!" with the settings window's options at the moment of the click.
    // Before InitFlash: every melody file again (size, budget, the engine's
    // parse), the sector images' tables, and the names when they are not to
    // be flashed; inside the run, before anything is erased, the phone
    // itself (flashCheck). Questions go through WorkspaceView::ask.
    FlashResult flash(const Options& options);
    // "Support > 64KB melodies (patch)": one-file run of the firmware's patch.
    // It writes the phone's firmware, so the window asks patchQuestion first,
    // and the phone is checked as for "Flash!" before anything is erased.
    FlashResult flashPatch(const Options& options);
    std::string patchQuestion(const Options& options) const;
    // The patch file beside the program for the chosen firmware: there, at
    // most one sector, and no stand-in (unless this folder drives the
    // simulated phone). Checked before the patch's question is asked, and
    // again before its run.
    Status checkPatchFile(const Options& options) const;
    // "Tools > Backup command": the flashread command line that backs up
    // everything the next "Flash!" (its image as the slots stand now) and
    // the patch can change, and the text that shows it to the user.
    std::string backupCommand(const Options& options) const;
    std::string backupAdvice(const Options& options) const;
    // The 64 KB blocks of the melody area that image takes (1 to 18).
    int backupBlocks() const;
    bool flashing() const { return flashing_; }

    // Why the melody at `path` cannot be previewed (the engine's parser
    // refuses it, or it cannot be read); empty when it can.
    std::string previewProblem(const std::string& path) const;

    // Extraction from a dump the user chose into programDir\FWMEL; shows and
    // hides the progress bar, and tells the user what was extracted and
    // where, or why nothing was. A request while one runs is ignored (Busy):
    // check extracting() before asking for a dump.
    // A dump of another firmware than `chosenFirmware` (the settings
    // window's choice; -1: cfg.ini's) is refused with a message
    // (OtherFirmware).
    ExtractOutcome extract(const std::string& dumpPath, int chosenFirmware = -1);
    bool extracting() const { return extracting_; }
    std::string melodiesFolder() const;          // programDir\FWMEL
    std::string stockMelodyPath(int slot) const;  // programDir\FWMEL\<default name>.mmf

private:
    std::string previewScratch();
    std::string writePreview(const std::string& path, const std::vector<std::uint8_t>& song, std::int64_t budget,
                             const SongPart* part, std::string& problem);
    DropResult dropPart(int slot, const std::string& path, bool nameIt, const SongPart* part);
    // A file of the converted folder that no slot uses any more (its slot
    // was cleared or took another file) is removed.
    void forgetConverted(const std::string& file);
    DropResult dropOnto(int slot, const std::string& path, bool nameIt, const SongPart* part);
    DropResult dropSong(int slot, const std::string& path, const std::string* nameAfter, std::int64_t room,
                        const SongPart* part);
    // A melody already read and accepted for the slot: a mended copy when
    // its file lacks the check value; accepted as it is otherwise.
    DropResult dropSmaf(int slot, const std::string& path, const std::string* nameAfter, std::int64_t room,
                        MelodyFile& file);
    // The song's bytes converted for `budget`, with the window busy and the
    // status line saying so meanwhile; a failure says why.
    Status convertSong(const std::string& path, const std::vector<std::uint8_t>& song, std::int64_t budget,
                       std::vector<std::uint8_t>& melody, std::string& report, const SongPart* part = nullptr);
    // The converted melody written into the converted folder under its
    // source's name (or the first free "name (n)"), unless a file there
    // already holds exactly these bytes; `kept` is its path.
    Status keepConverted(const std::string& source, const std::vector<std::uint8_t>& melody, std::string& kept);
    // Points the slot at a file of the converted folder, checked as any
    // dropped melody is.
    DropResult takeConverted(int slot, const std::string& kept, const std::string* nameAfter, std::int64_t room);
    // A melody file as a drop takes it: mel.ini can name it, it reads, it
    // parses and it fits `room`; Accepted with `file` filled, or why not.
    DropResult checkDroppable(const std::string& path, std::int64_t room, MelodyFile& file);

    FlashRun runFor(const Options& options, int fileCount) const;
    // Refuses a stand-in firmware file (one that carries the stand-in mark)
    // unless cfg.ini says the program drives the simulated phone. A file
    // that cannot be read passes: the step that reads it reports it.
    Status refuseStandIn(const std::string& path) const;
    // Every replacement file again, as at the drop: a file that changed
    // into something the drop would refuse stops "Flash!" (naming the slot
    // and the file); files that vanished are listed for the question.
    Status recheckMelodies(std::vector<int>& vanished);
    std::string vanishedQuestion(const std::vector<int>& vanished) const;
    // The sector images hold the firmware's tables where it keeps them;
    // their bytes for the phone check.
    Status readSectorImages(const stock::FirmwareProfile& fw, std::vector<std::uint8_t>& slotSector,
                            std::vector<std::uint8_t>& nameSector) const;
    // What the phone's name table points at, as far as this folder knows:
    // the table last really flashed from it (`recorded`), else the stock one.
    std::array<std::uint32_t, kNamedSlots> knownNameTable(const stock::FirmwareProfile& fw, bool& recorded) const;
    // With "Not update names": whether the names of this build land where
    // the phone's name table (knownNameTable's `phone`) points.
    bool namesWhereThePhoneLooks(const ImageBuild& build, const std::array<std::uint32_t, kNamedSlots>& phone,
                                 bool recorded, const stock::FirmwareProfile& fw, std::string& why) const;
    // Inside an open run: flashCheck of every probe. false when one
    // differs (the run has ended; result says why).
    bool checkPhone(const stock::FirmwareProfile& fw, std::vector<PhoneProbe>& probes, FlashResult& result);
    // "Flash!" up to the flasher: saved catalogue, stand-ins refused, the
    // melody files again, the sector images, the files built beside the
    // program, the names, the probe files written. The firmware, or null
    // with result saying why not (Failed, Cancelled).
    const stock::FirmwareProfile* prepareFlash(const Options& options, std::vector<PhoneProbe>& probes,
                                               FlashResult& result);
    // Whether the names are flashed (result.namesFlashed): with "Not update
    // names" only when the owner says so for names the phone would not find;
    // when they are not, the phone's name tables join the probes. false:
    // the owner said no, or the name table is a stand-in (result says).
    bool decideNames(const Options& options, const stock::FirmwareProfile& fw, std::vector<PhoneProbe>& probes,
                     FlashResult& result);
    // Before an image that reaches blocks shared with Java that the last
    // confirmed flash from this folder did not reach: the owner's question
    // (unless "Don't ask again" was ticked for this folder). false: the
    // owner said no (result says Cancelled).
    bool askJavaBlocks(const Options& options, const stock::FirmwareProfile& fw, FlashResult& result);
    // After a run the phone confirmed (every file verified): the blocks its
    // image took, the record the next question is measured against.
    void recordFlashedBlocks(const ImageBuild& build);
    // The run: InitFlash, the phone check, the files handed over.
    void runFlash(const stock::FirmwareProfile& fw, const Options& options, std::vector<PhoneProbe>& probes,
                  FlashResult& result);
    // After a run that wrote the name table: its file kept as the record of
    // what the phone's name table now is (lastNameTableFile).
    void recordFlashedNames(const stock::FirmwareProfile& fw, const ImageBuild& build);

    Environment env_;
    Catalogue catalogue_;
    std::int32_t javaSize_ = 0;
    std::int32_t roundedKb_ = 0;
    bool firstTab_ = false;
    bool flashing_ = false;
    bool patching_ = false;
    bool extracting_ = false;
    // The last song converted for a preview: its path and bytes' digest,
    // so a file picked again is not converted again.
    std::string previewSource_;
    std::uint64_t previewDigest_ = 0;
};

}  // namespace melodies
