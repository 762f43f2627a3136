// What the windows tell the owner, as tables: the words for every way a
// flashing run can end (what reached the phone, what did not, what next),
// and what the phone shows of a name.
#include "uimodel/messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

using melodies::FileState;
using melodies::RunOutcome;
using melodies::RunReport;
using melodies::RunStep;
using Kind = OutcomeText::Kind;

// Short names keep the tables of file states readable.
constexpr FileState U = FileState::Untouched, E = FileState::Erased, W = FileState::Written, V = FileState::Verified;

// A run on port 3, which the texts name "COM3", with three files in the order slot table, name
// table, image. A report's file numbers 1 to 3 and its list of states line up with that order. The
// case named for 460800 passes fast as true.
FlashContext flashRun(bool fast = false) {
    FlashContext c;
    c.port = 3;
    c.fastSpeed = fast;
    c.files = {{FlashedRole::SlotTable, "C:\\prog\\mtdb.bin"},
               {FlashedRole::NameTable, "C:\\prog\\ntdb.bin"},
               {FlashedRole::Image, "C:\\prog\\melodies.bin"}};
    return c;
}

// One file on port 1, so a report with a single file state fits it.
FlashContext patchRun() {
    FlashContext c;
    c.port = 1;
    c.files = {{FlashedRole::Patch, "C:\\prog\\64db.bin"}};
    return c;
}

// File states are given in file order. Step and file default to None and 0 for outcomes that name
// neither a step nor a file.
RunReport report(RunOutcome outcome, std::vector<FileState> files, RunStep step = RunStep::None, int file = 0) {
    RunReport r;
    r.outcome = outcome;
    r.files = std::move(files);
    r.step = step;
    r.file = file;
    return r;
}

// The details must contain every string in says and none in neverSays, and the summary must begin
// with summaryStart.
struct Case {
    const char* name;
    RunReport report;
    FlashContext context;
    Kind kind;
    std::vector<std::string> says;     // each of these appears in the details
    std::vector<std::string> neverSays;
    const char* summaryStart;
};

// Works on a copy of the report and returns it with the phone's answer, the tool's output and the
// trace path filled in. The last two stay empty unless given.
RunReport withText(RunReport r, std::string phone, std::string tool = {}, std::string trace = {}) {
    r.phoneSaid = std::move(phone);
    r.toolReport = std::move(tool);
    r.tracePath = std::move(trace);
    return r;
}

// A stop inside the image after the phone had taken `taken` bytes of it,
// the image at 0x16E0000 (addresses as the program hands them over).
RunReport partway(std::uint32_t taken) {
    // Files 1 and 2 are verified, and file 3, the image, is erased, with the stop in the data step
    // of file 3. taken holds each file's accepted byte count, 65536 for each of the first two.
    RunReport r = report(RunOutcome::NoAnswer, {V, V, E}, RunStep::Data, 3);
    r.taken = {65536, 65536, taken};
    return r;
}

// Gives the files, in flashRun's order, the addresses 0x16D0000, 0x13F0000 and 0x16E0000. A
// context left without them yields details with no "0x" range, as the case with unknown addresses
// checks.
FlashContext placed(FlashContext c) {
    const std::uint32_t at[] = {0x16D0000, 0x13F0000, 0x16E0000};
    for (std::size_t i = 0; i < c.files.size(); ++i) c.files[i].address = at[i];
    return c;
}

// With no report, started is what parts the two cases: a started run gives Unknown, and a run that
// did not start gives NothingWritten.
FlashContext notStarted() {
    FlashContext c = flashRun();
    c.started = false;
    return c;
}

// Worked range: 80 KB is 81920 bytes, or 0x14000, so from 0x16E0000 the written part ends at
// 0x16F4000 - 1 = 0x16F3FFF. 3000 bytes, not a whole number of KB, is given in bytes. A run counts
// as Harmed whenever a file was erased or written but the run did not end verified, even when
// every file was verified and only the end had no answer.
const Case kCases[] = {
    {"verified", report(RunOutcome::Verified, {V, V, V}), flashRun(), Kind::Good,
     {"written into the phone and checked", "Switch the phone off and on", "melodies and names are in its menu"},
     {"Nothing was written", "FAILED", "empty blocks"},
     "Last flash: written and checked."},
    {"patch verified", report(RunOutcome::Verified, {V}), patchRun(), Kind::Good,
     {"large-melody patch was written", "over 64 KB"}, {"menu"}, "Last flash: the patch was written"},
    {"cancelled", report(RunOutcome::Cancelled, {U, U, U}), flashRun(), Kind::NothingWritten,
     {"cancelled", "Nothing was written: the phone is as it was.", "switched off to COM3"}, {"What reached"},
     "Last flash: cancelled; nothing was written."},
    {"port error", report(RunOutcome::PortError, {U, U, U}), flashRun(), Kind::NothingWritten,
     {"COM3 could not be opened", "Tools > Settings", "Nothing was written"}, {}, "Last flash failed; nothing"},
    {"no answer at the start", report(RunOutcome::NoAnswer, {U, U, U}, RunStep::Announce), flashRun(),
     Kind::NothingWritten, {"did not answer on COM3", "switch the phone on", "Nothing was written"}, {"115200"},
     "Last flash failed; nothing"},
    {"started, no report", report(RunOutcome::None, {}), flashRun(), Kind::Unknown,
     {"did not say how the flash ended"}, {"Nothing was written", "FAILED"}, "Last flash: ended;"},
    {"not started, no report", report(RunOutcome::None, {}), notStarted(), Kind::NothingWritten,
     {"did not start", "Nothing was written"}, {}, "Last flash failed; nothing"},
    {"no answer writing the image at 460800", report(RunOutcome::NoAnswer, {V, V, E}, RunStep::Data, 3),
     flashRun(true), Kind::Harmed,
     {"while it was taking file 3 of 3, your melodies and names (melodies.bin)",
      "- the slot table, where each melody lies (mtdb.bin): written and checked",
      "- your melodies and names (melodies.bin): erased but not written", "empty blocks", "choose the speed 115200"},
     {"Nothing was written"}, "Last flash FAILED part way"},
    // What the phone holds of the file it stopped in: the part written, where.
    {"stopped part way into the image", partway(80 * 1024), placed(flashRun()), Kind::Harmed,
     {"- your melodies and names (melodies.bin): only the first 80 KB (0x16E0000..0x16F3FFF) were written",
      "the rest of its place is erased and empty",
      "the melodies and names that lie further on are missing in the phone until Flash! runs again",
      "- the slot table, where each melody lies (mtdb.bin): written and checked"},
     {"erased but not written"}, "Last flash FAILED part way"},
    {"stopped in the image, addresses not known", partway(3000), flashRun(), Kind::Harmed,
     {"only the first 3000 bytes were written (the phone took them"}, {"0x"}, "Last flash FAILED part way"},
    {"refused with the phone's words", withText(report(RunOutcome::Refused, {U, U, U}, RunStep::Loader), "ERROR not the known flash loader"),
     flashRun(), Kind::NothingWritten,
     {"It answered: \"ERROR not the known flash loader\"", "not a fault of the cable", "genuine 1000k_cs0.s37"},
     {"No answer", "did not answer"}, "Last flash failed; nothing"},
    {"refused erasing the name table", withText(report(RunOutcome::Refused, {V, E, U}, RunStep::Erase, 2), "ERROR fault"),
     flashRun(), Kind::Harmed,
     {"\"ERROR fault\"", "file 2 of 3, the name table", "table sector of the phone's firmware is erased",
      "the way back"},
     {"genuine"}, "Last flash FAILED part way"},
    {"check failed for file 2", report(RunOutcome::CheckFailed, {V, W, U}, RunStep::Verify, 2), flashRun(true),
     Kind::Harmed,
     {"file 2 of 3, the name table, where each name lies (ntdb.bin) was written", "checksum", "Press Flash! again",
      "115200", "- your melodies and names (melodies.bin): not written", "empty blocks"},
     {}, "Last flash FAILED part way"},
    {"file missing", report(RunOutcome::FileMissing, {U, U, U}, RunStep::None, 1), flashRun(), Kind::NothingWritten,
     {"could not read file 1 of 3, the slot table", "writes its files anew"}, {}, "Last flash failed; nothing"},
    {"tool failed with its lines", withText(report(RunOutcome::ToolFailed, {U, U, U}), "", "ERROR 4: ERROR fault"),
     flashRun(), Kind::NothingWritten,
     {"download tool (download.exe) stopped", "It said:\nERROR 4: ERROR fault", "Flash using download.exe"}, {},
     "Last flash failed; nothing"},
    {"not this phone", report(RunOutcome::NotThisPhone, {U, U, U}, RunStep::Check, 1), flashRun(),
     Kind::NothingWritten,
     {"not the one the files beside the program were made for", "mtdb.bin and ntdb.bin", "*#5830#",
      "flashread sectors", "Nothing was written"},
     {"What reached"}, "Last flash failed; nothing"},
    {"incomplete", report(RunOutcome::Incomplete, {V, U, U}), flashRun(), Kind::Harmed,
     {"fewer files than it announced", "- the name table, where each name lies (ntdb.bin): not written"}, {},
     "Last flash FAILED part way"},
    {"patch erased", report(RunOutcome::NoAnswer, {E}, RunStep::Data, 1), patchRun(), Kind::Harmed,
     {"0x1140000 is erased", "will not start", "large-melody patch (64db.bin): erased"}, {"empty blocks"},
     "Last flash FAILED part way"},
    {"all written, no answer at the end", report(RunOutcome::NoAnswer, {V, V, V}, RunStep::End), flashRun(),
     Kind::Harmed, {"after every file was written", "- your melodies and names (melodies.bin): written and checked"},
     {"empty blocks", "erased"}, "Last flash: every file written and checked, but"},
    {"trace recorded", withText(report(RunOutcome::Verified, {V, V, V}), "", "", "C:\\prog\\flash-trace.txt"),
     flashRun(), Kind::Good, {"serial traffic of this flash is in C:\\prog\\flash-trace.txt"}, {},
     "Last flash: written and checked."},
};

// An empty fixture, there so that TEST_P runs once for each entry of kCases.
class Outcome : public ::testing::TestWithParam<Case> {};

TEST_P(Outcome, SaysWhatReachedThePhoneAndWhatToDoNext) {
    const Case& c = GetParam();
    // The report says how far the run got, and the context supplies the port, the file names and
    // roles, and whether the run started.
    const OutcomeText t = describeOutcome(c.report, c.context);
    EXPECT_EQ(t.kind, c.kind);
    for (const std::string& s : c.says) EXPECT_NE(t.details.find(s), std::string::npos) << s << "\n--\n" << t.details;
    for (const std::string& s : c.neverSays)
        EXPECT_EQ(t.details.find(s), std::string::npos) << s << "\n--\n" << t.details;
    // rfind from position 0 can only match at the start, so this tests the prefix without
    // searching the rest of the summary.
    EXPECT_EQ(t.summary.rfind(c.summaryStart, 0), 0u) << t.summary;
    // Every outcome, the good ones included, must end its details with advice under "What to do
    // next: ".
    EXPECT_NE(t.details.find("What to do next: "), std::string::npos);
}

// Each case name becomes its test name with every character that is not a letter or digit turned
// into '_', since gtest accepts only letters, digits and underscores in parameter names.
INSTANTIATE_TEST_SUITE_P(Messages, Outcome, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// phoneShows returns nullopt when the phone displays the name as typed, and otherwise the text it
// will display. Cyrillic, "№" and the «» quotes come back as nullopt. A letter the phone lacks
// becomes '?': the é of "Café" and each CJK character do, and the emoji, two UTF-16 units, still
// gives a single '?'.
TEST(PhoneName, ShowsWhatThePhoneWillDisplay) {
    struct Row {
        std::u16string typed;
        std::optional<std::u16string> shown;
    } rows[] = {
        {u"Ocean Waves", std::nullopt},
        {u"С днём рождения", std::nullopt},
        {u"Ёжик", std::nullopt},
        {u"Café 你好", u"Caf? ??"},
        {u"Ёлка 你", u"Eлка ?"},
        {u"Smile 😀", u"Smile ?"},
        {u"№ 5 «Бис»", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(phoneShows(r.typed), r.shown);
    // A name the phone shows as typed gets an empty warning. Otherwise the warning quotes the
    // typed name, then gives what will show after a blank line and four spaces of indent.
    EXPECT_EQ(renameWarning(u"Ocean Waves"), "");
    const std::string w = renameWarning(u"Café 你好");
    EXPECT_NE(w.find("\"Café 你好\""), std::string::npos) << w;
    EXPECT_NE(w.find("It will show:\n\n    Caf? ??"), std::string::npos) << w;
}

}  // namespace
}  // namespace ui
