// The settings window: its keys on every way of closing, the serial ports it
// offers, the trace setting.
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

TEST_F(GuiTest, SettingsKeysAreWrittenOnEveryWayOfClosing) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "FW", "7");      // outside the choices
    cfg("CONFIG", "COM", "3");
    cfg("CONFIG", "COMSPD", "-1");
    cfg("CONFIG", "DX", "1");
    start();
    EXPECT_EQ(settings().fw(), 0);
    EXPECT_EQ(settings().cp(), 3);
    EXPECT_EQ(settings().cs(), 0);
    EXPECT_FALSE(IsWindowEnabled(settings().checkBox(2)));  // "Russian flasher" tied to download.exe
    enum Way { Button, Escape, TitleBar };
    struct Case {
        Way way;
        int fw;
        bool savemel;
    } cases[] = {{Button, 1, true}, {Escape, 2, false}, {TitleBar, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        command(ui::kMenuSettings);
        ASSERT_TRUE(IsWindowVisible(settings().hwnd()));
        EXPECT_FALSE(IsWindowEnabled(main().hwnd()));
        SendMessageA(settings().radio(0, c.fw), BM_CLICK, 0, 0);
        if (settings().savemelcb() != c.savemel) SendMessageA(settings().checkBox(1), BM_CLICK, 0, 0);
        switch (c.way) {
        case Button: SendMessageA(settings().Button1(), BM_CLICK, 0, 0); break;
        case Escape:
            SetFocus(settings().checkBox(4));
            PostMessageA(settings().checkBox(4), WM_KEYDOWN, VK_ESCAPE, 0);
            pump(50);
            break;
        case TitleBar: SendMessageA(settings().hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0); break;
        }
        EXPECT_FALSE(IsWindowVisible(settings().hwnd()));
        EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
        EXPECT_EQ(cfgValue("CONFIG", "FW"), std::to_string(c.fw));
        EXPECT_EQ(cfgValue("CONFIG", "SAVEMEL"), c.savemel ? "1" : "0");
        EXPECT_EQ(cfgValue("CONFIG", "COM"), "3");
        EXPECT_EQ(cfgValue("CONFIG", "COMSPD"), "0");
        EXPECT_EQ(cfgValue("CONFIG", "DX"), "1");
        EXPECT_EQ(cfgValue("CONFIG", "autoplay"), "1");
    }
    // Unticking "Flash using download.exe" frees "Russian flasher" at once.
    SendMessageA(settings().checkBox(3), BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowEnabled(settings().checkBox(2)));
    SendMessageA(settings().checkBox(3), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(settings().checkBox(2)));
}

TEST_F(GuiTest, OnlyRegisteredPortsCanBeChosen) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "COM", "4");
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, serialKey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    struct Value {
        const char* name;
        const char* text;
    } values[] = {{"\\Device\\Serial0", "COM1"}, {"\\Device\\Serial2", "COM3"}, {"\\Device\\Serial11", "COM12"},
                  {"\\Device\\Usb0", "COM10"}};
    for (const auto& v : values)
        RegSetValueExA(key, v.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text),
                       static_cast<DWORD>(strlen(v.text) + 1));
    RegCloseKey(key);
    start();
    command(ui::kMenuSettings);
    const bool expected[6] = {true, false, true, false, false, false};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(IsWindowEnabled(settings().radio(1, i)) != 0, expected[i]) << i + 1;
    EXPECT_EQ(settings().cp(), 4);  // the stored choice stays, disabled or not
    SendMessageA(settings().Button1(), BM_CLICK, 0, 0);
}

// Beside the six buttons, a list of every registered port: COM7 and above
// too, friendly names where Windows has them, the stored port kept when it
// is not there. cfg.ini keeps the number minus one.
TEST_F(GuiTest, EveryRegisteredPortCanBeChosenInTheList) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "COM", "13");  // COM14, not connected now
    registerPorts({{"\\Device\\Serial0", "COM1"},
                   {"\\Device\\Serial2", "COM3"},
                   {"\\Device\\Serial11", "COM12"},
                   {"\\Device\\Usb0", "COM10"}});
    friendlyPorts_ = {{12, "USB Serial Port (COM12)"}, {3, "Communications Port"}};
    start();
    EXPECT_EQ(settings().cp(), 13);
    command(ui::kMenuSettings);
    HWND list = settings().portList();
    auto item = [&](LRESULT i) {
        char t[128] = "";
        SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t));
        return std::string(t);
    };
    auto chosen = [&] { return item(SendMessageA(list, CB_GETCURSEL, 0, 0)); };
    const std::vector<std::string> expected = {"COM1", "Communications Port (COM3)", "COM10", "USB Serial Port (COM12)",
                                               "COM14 (not connected)"};
    ASSERT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(item(static_cast<LRESULT>(i)), expected[i]);
    EXPECT_EQ(chosen(), "COM14 (not connected)");
    EXPECT_TRUE(IsWindowEnabled(list));

    struct Step {
        int listItem;  // -1: click button `button` instead
        int button;
        int cp;
        const char* listShows;
    } steps[] = {
        {3, 0, 11, "USB Serial Port (COM12)"},  // COM12 from the list: no button stays checked
        {-1, 2, 2, "Communications Port (COM3)"},  // button 3: the list follows
        {0, 0, 0, "COM1"},                      // COM1 from the list: its button is checked
        {3, 0, 11, "USB Serial Port (COM12)"},
    };
    for (const auto& st : steps) {
        if (st.listItem >= 0) {
            SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(st.listItem), 0);
            SendMessageA(settings().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(list));
        } else {
            SendMessageA(settings().radio(1, st.button), BM_CLICK, 0, 0);
        }
        EXPECT_EQ(settings().cp(), st.cp) << st.listShows;
        EXPECT_EQ(chosen(), st.listShows);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(SendMessageA(settings().radio(1, i), BM_GETCHECK, 0, 0) == BST_CHECKED, i == st.cp)
                << st.listShows << " button " << i + 1;
    }
    SendMessageA(settings().Button1(), BM_CLICK, 0, 0);
    EXPECT_EQ(cfgValue("CONFIG", "COM"), "11");

    // The next start offers COM12 as chosen, and hands it to the flasher.
    start();
    EXPECT_EQ(settings().cp(), 11);
    EXPECT_EQ(settings().options().comPort, 11);
    command(ui::kMenuSettings);
    list = settings().portList();  // the new window's
    EXPECT_EQ(chosen(), "USB Serial Port (COM12)");
    SendMessageA(settings().Button1(), BM_CLICK, 0, 0);
}

// Tab follows the window from top left to bottom right: each radio group at
// its chosen button (the first enabled one when the port is chosen in the
// list, as COM12 is), the port list, the check boxes, "Close".
TEST_F(GuiTest, TabGoesThroughTheSettingsInTheirVisualOrder) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "FW", "1");
    cfg("CONFIG", "COMSPD", "1");
    registerPorts({{"\\Device\\Serial1", "COM2"}, {"\\Device\\Serial2", "COM3"}, {"\\Device\\Serial11", "COM12"}});
    struct Case {
        const char* com;
        int portButton;  // where Tab lands in "COM Port"
    } cases[] = {{"2", 2}, {"11", 1}};  // COM3; COM12: the first enabled button, COM2
    for (const Case& c : cases) {
        cfg("CONFIG", "COM", c.com);
        start();
        command(ui::kMenuSettings);
        ui::Tsetform& s = settings();
        auto key = [this](WPARAM vk) {
            MSG m{GetFocus(), WM_KEYDOWN, vk, 0, 0, {}};
            app_->dispatch(m);
        };
        SetFocus(s.radio(0, 1));
        std::vector<HWND> order;
        for (int i = 0; i < 12; ++i) {
            order.push_back(GetFocus());
            key(VK_TAB);
        }
        const std::vector<HWND> expected{s.radio(0, 1), s.radio(1, c.portButton), s.radio(2, 1), s.portList(),
                                         s.checkBox(0), s.checkBox(1), s.checkBox(2), s.checkBox(3), s.checkBox(4),
                                         s.checkBox(5), s.Button1(), s.radio(0, 1)};
        EXPECT_EQ(order, expected) << "COM " << c.com;
        SendMessageA(s.Button1(), BM_CLICK, 0, 0);
    }
}

// "Record the serial traffic of the next flash": the flasher is asked to
// record that one run, and the setting clears itself afterwards.
TEST_F(GuiTest, RecordingTheTrafficIsForTheNextFlashOnly) {
    cfg("CONFIG", "warn", "1");
    cfg("CONFIG", "FW", "1");
    cfg("CONFIG", "TRACE", "1");
    const stock::FirmwareProfile& fw = *stock::profile(1);
    makeSectorImages(fw.index);
    start();
    EXPECT_TRUE(settings().tracecb());
    flasher_.accept = true;
    for (bool expected : {true, false}) {
        flasher_.inits.clear();
        SendMessageA(main().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(main().flashbutton()), BN_CLICKED),
                     reinterpret_cast<LPARAM>(main().flashbutton()));
        ASSERT_EQ(flasher_.inits.size(), 1u);
        EXPECT_EQ(flasher_.inits[0].trace, expected);
        EXPECT_FALSE(settings().tracecb());
        EXPECT_EQ(cfgValue("CONFIG", "TRACE"), "0");
    }
}

TEST_F(GuiTest, NoSerialPortsLeaveAllButtonsDisabled) {
    cfg("CONFIG", "warn", "1");
    start();
    command(ui::kMenuSettings);
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(IsWindowEnabled(settings().radio(1, i))) << i + 1;
    EXPECT_TRUE(IsWindowVisible(settings().hwnd()));
    SendMessageA(settings().Button1(), BM_CLICK, 0, 0);
}

}  // namespace
}  // namespace guitest
