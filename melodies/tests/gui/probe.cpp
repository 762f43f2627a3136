// probe.exe: tells an outside driver (xdotool) where the melody manager's
// controls are on the screen, and closes it.
//   probe lvitem <name>  centre of a file list entry, "x y"
//   probe row <n>        centre of row n of the slot list, "x y"
//   probe flash          centre of the "Flash!" button, "x y"
//   probe idle           "1" when the main window and "Flash!" are enabled
//   probe close          asks the main window to close
//   probe row-text <n>   text of row n of the slot list
//   probe box            text of the message box on the screen (none: exit 1)
//   probe answer <id>    presses button <id> of that box (1 OK, 6 Yes, 7 No)
//   probe command <id>   sends menu command <id> to the main window
//   probe control <class> <text>
//                        centre of the control showing <text> (UTF-8) in
//                        the visible window of class <class>, "x y"
//   probe question       text of the window with a text to read (Ttextform:
//                        the question about Java's blocks; none: exit 1)
//   probe reply <id>     presses button <id> of that window (6 Yes, 7 No)
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Control identifiers of the main window (melodies/ui/mainform.cpp).
constexpr int kIdLv = 103, kIdListmel = 105, kIdFlash = 106;

HWND mainWindow() { return FindWindowA("Tmainform", nullptr); }

// Memory in the melody manager's process for messages that take pointers.
class Remote {
public:
    explicit Remote(HWND w, SIZE_T size) : size_(size) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_) memory_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    }
    ~Remote() {
        if (memory_) VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    void* address() const { return memory_; }
    bool put(const void* data, SIZE_T n) { return WriteProcessMemory(process_, memory_, data, n, nullptr); }
    bool get(void* data, SIZE_T n) { return ReadProcessMemory(process_, memory_, data, n, nullptr); }

private:
    HANDLE process_ = nullptr;
    void* memory_ = nullptr;
    SIZE_T size_;
};

int printCentre(HWND w, RECT r) {
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(w, &p);
    std::printf("%ld %ld\n", p.x, p.y);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    HWND main = mainWindow();
    if (!main) {
        std::fprintf(stderr, "probe: no melody manager window\n");
        return 1;
    }
    const std::string cmd = argv[1];
    if (cmd == "box" || (cmd == "answer" && argc > 2)) {
        // A message box: a dialog of the system's class with its text in
        // the static control 0xFFFF. The flasher's window is a dialog too,
        // whose labels may have that number: the text tells them apart.
        HWND box = nullptr;
        wchar_t text[4096] = L"";
        while ((box = FindWindowExA(nullptr, box, "#32770", nullptr)) != nullptr) {
            text[0] = 0;
            if (IsWindowVisible(box) && GetDlgItem(box, 0xFFFF) &&
                GetDlgItemTextW(box, 0xFFFF, text, static_cast<int>(sizeof text / sizeof *text)) > 0)
                break;
        }
        if (!box) return 1;
        if (cmd == "answer") {
            PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(std::atoi(argv[2])), 0);
            return 0;
        }
        char out[8192] = "";
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
        std::printf("%s\n", out);
        return 0;
    }
    if (cmd == "question" || (cmd == "reply" && argc > 2)) {
        HWND form = FindWindowA("Ttextform", nullptr);
        if (!form || !IsWindowVisible(form)) return 1;
        if (cmd == "reply") {
            PostMessageA(form, WM_COMMAND, static_cast<WPARAM>(std::atoi(argv[2])), 0);
            return 0;
        }
        wchar_t text[8192] = L"";
        GetDlgItemTextW(form, 100, text, static_cast<int>(sizeof text / sizeof *text));
        char out[16384] = "";
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
        std::printf("%s\n", out);
        return 0;
    }
    if (cmd == "close") {
        PostMessageA(main, WM_CLOSE, 0, 0);
        return 0;
    }
    if (cmd == "command" && argc > 2) {
        PostMessageA(main, WM_COMMAND, static_cast<WPARAM>(std::atoi(argv[2])), 0);
        return 0;
    }
    if (cmd == "control" && argc > 3) {
        HWND form = FindWindowA(argv[2], nullptr);
        if (!form || !IsWindowVisible(form)) return 1;
        wchar_t want[256] = L"";
        MultiByteToWideChar(CP_UTF8, 0, argv[3], -1, want, static_cast<int>(sizeof want / sizeof *want));
        for (HWND c = GetWindow(form, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            wchar_t text[256] = L"";
            GetWindowTextW(c, text, static_cast<int>(sizeof text / sizeof *text));
            RECT r;
            if (IsWindowVisible(c) && std::wcscmp(text, want) == 0 && GetClientRect(c, &r)) return printCentre(c, r);
        }
        return 1;
    }
    if (cmd == "idle") {
        HWND flash = GetDlgItem(main, kIdFlash);
        std::printf("%d\n", IsWindowEnabled(main) && flash && IsWindowEnabled(flash) ? 1 : 0);
        return 0;
    }
    if (cmd == "flash") {
        HWND flash = GetDlgItem(main, kIdFlash);
        RECT r;
        GetClientRect(flash, &r);
        return printCentre(flash, r);
    }
    if ((cmd == "row" || cmd == "row-text") && argc > 2) {
        // List box messages are below WM_USER: the system carries their
        // buffers between the processes, so local ones serve.
        HWND list = GetDlgItem(main, kIdListmel);
        const int row = std::atoi(argv[2]);
        if (cmd == "row-text") {
            wchar_t text[512] = L"";
            const LRESULT len = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
            if (len < 0 || len >= static_cast<LRESULT>(sizeof text / sizeof *text)) return 1;
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
            char out[1024] = "";
            WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
            std::printf("%s\n", out);
            return 0;
        }
        const int top = static_cast<int>(SendMessageA(list, LB_GETTOPINDEX, 0, 0));
        const int h = static_cast<int>(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
        RECT c;
        GetClientRect(list, &c);
        const RECT r{c.left, (row - top) * h, c.right / 4, (row - top + 1) * h};
        return printCentre(list, r);
    }
    if (cmd == "lvitem" && argc > 2) {
        HWND lv = GetDlgItem(main, kIdLv);
        struct Find {
            LVFINDINFOA info;
            char name[MAX_PATH];
        } find{};
        std::strncpy(find.name, argv[2], sizeof find.name - 1);
        Remote mem(lv, sizeof find);
        find.info.flags = LVFI_STRING;
        find.info.psz = reinterpret_cast<char*>(mem.address()) + offsetof(Find, name);
        mem.put(&find, sizeof find);
        const int item = static_cast<int>(
            SendMessageA(lv, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(mem.address())));
        if (item < 0) {
            std::fprintf(stderr, "probe: %s is not listed\n", argv[2]);
            return 1;
        }
        RECT r{};
        r.left = LVIR_LABEL;
        mem.put(&r, sizeof r);
        SendMessageA(lv, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(mem.address()));
        mem.get(&r, sizeof r);
        return printCentre(lv, r);
    }
    return 2;
}
