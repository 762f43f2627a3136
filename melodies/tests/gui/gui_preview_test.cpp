// Previews: "Auto play" and the slots' sound, the stock melody extracted
// before it plays, a computer without a sound device.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "gui_fixture.hpp"
#include "uimodel/listmodel.hpp"
#include "ui/winutil.hpp"
#include "smafwriter/smafwriter.hpp"
#include "testing/songs.hpp"
#include "stock/stock.hpp"

namespace guitest {
namespace {

TEST_F(GuiTest, PreviewsFollowAutoPlayAndTheSlotsSound) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "dir", dir_.c_str());
    const std::string a = makeFile("a.mmf", 1000);
    std::vector<std::string> played;
    int extractions = 0;
    player_ = std::make_unique<RecordingPreviewPlayer>(&played);
    chooseDump_ = [&](HWND) {
        ++extractions;
        return std::string{};  // the dialog cancelled
    };
    start();
    HWND lv = main().ShellLV();
    auto clickEntry = [&](UINT code) {
        LVITEMA st{};
        st.stateMask = st.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(lv, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&st));
        NMITEMACTIVATE n{};
        n.hdr = {lv, static_cast<UINT_PTR>(GetDlgCtrlID(lv)), code};
        n.iItem = 0;
        SendMessageA(main().hwnd(), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
    };
    // "Auto play" on (the default): selecting and clicking play, twice each.
    clickEntry(NM_CLICK);
    EXPECT_EQ(played, (std::vector<std::string>{a, a, a, a}));
    // Re-reading the folder after a drag plays nothing.
    played.clear();
    main().rereadFolder();
    EXPECT_TRUE(played.empty());
    // "Auto play" off: only a double click plays.
    SendMessageA(settings().checkBox(4), BM_CLICK, 0, 0);
    ASSERT_FALSE(settings().autoplay());
    LVITEMA none{};
    none.stateMask = LVIS_SELECTED;
    SendMessageA(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    clickEntry(NM_CLICK);
    EXPECT_TRUE(played.empty());
    clickEntry(NM_DBLCLK);
    EXPECT_EQ(played, (std::vector<std::string>{a, a}));

    // A double click on a stock row with no FWMEL yet asks for a dump first
    // (here the dialog is cancelled: nothing to play); a replaced row plays
    // its own file and asks for nothing.
    played.clear();
    auto dblclickRow = [&](int row) {
        selectRow(row);
        SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().Listmel()), LBN_DBLCLK),
                     reinterpret_cast<LPARAM>(main().Listmel()));
    };
    dblclickRow(0);
    EXPECT_EQ(extractions, 1);
    EXPECT_TRUE(played.empty());
    slot(2).file = a;
    dblclickRow(1);
    EXPECT_EQ(played, (std::vector<std::string>{a, a}));
    EXPECT_EQ(extractions, 1);
    // With FWMEL present the stock melody of the slot plays.
    CreateDirectoryA((dir_ + "FWMEL").c_str(), nullptr);
    makeFile("FWMEL\\Jesu Joy of Man's Desiring.mmf", 1000);
    played.clear();
    dblclickRow(2);
    EXPECT_EQ(extractions, 1);
    EXPECT_EQ(played, (std::vector<std::string>{dir_ + "FWMEL\\Jesu Joy of Man's Desiring.mmf",
                                                dir_ + "FWMEL\\Jesu Joy of Man's Desiring.mmf"}));
}

// A double click on a stock slot with no FWMEL: the extraction runs, and
// then the preview that was asked for plays.
TEST_F(GuiTest, ExtractionThenPlaysTheStockMelodyAskedFor) {
    cfg("CONFIG", "warn", "1");
    std::vector<std::string> played;
    player_ = std::make_unique<RecordingPreviewPlayer>(&played);
    chooseDump_ = [this](HWND) {
        CreateDirectoryA((dir_ + "FWMEL").c_str(), nullptr);
        makeFile("FWMEL\\Harp Concerto.mmf", 1000);
        return std::string{};
    };
    start();
    selectRow(1);
    SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().Listmel()), LBN_DBLCLK),
                 reinterpret_cast<LPARAM>(main().Listmel()));
    EXPECT_EQ(played, (std::vector<std::string>{dir_ + "FWMEL\\Harp Concerto.mmf", dir_ + "FWMEL\\Harp Concerto.mmf"}));
}

TEST_F(GuiTest, PreviewWithoutASoundDeviceSaysSoOnce) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "dir", dir_.c_str());
    const std::string a = makeFile("a.mmf", 1000);
    std::vector<std::string> played;
    player_ = std::make_unique<RecordingPreviewPlayer>(&played);
    soundDevices_ = 0;
    start();
    for (int i = 0; i < 2; ++i) {
        NMITEMACTIVATE n{};
        n.hdr = {main().ShellLV(), static_cast<UINT_PTR>(GetDlgCtrlID(main().ShellLV())), NM_DBLCLK};
        LVITEMA st{};
        st.stateMask = st.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(main().ShellLV(), LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&st));
        SendMessageA(main().hwnd(), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
    }
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].text.find("no sound device"), std::string::npos) << shown_[0].text;
    EXPECT_FALSE(played.empty());  // the engine still runs: its end still comes
}

}  // namespace
}  // namespace guitest
