/*
 * Shows a part::Choice's song as a strip, either a waveform or a MIDI note roll over bar lines,
 * and greys what lies outside the chosen start and end. A press takes the nearer mark and captures
 * the mouse; each move sets that mark through the Choice and calls moving. A release or a lost
 * capture ends the drag and calls moved. Shift passes false as the setters' second argument, and
 * painting goes through a memory bitmap.
 */
#include "ui/part_strip.hpp"

#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "ui/gdi.hpp"
#include "ui/winutil.hpp"

namespace ui {

namespace {

constexpr COLORREF kOutside = RGB(226, 226, 226);
constexpr COLORREF kWave = RGB(40, 80, 160);
constexpr COLORREF kNote = RGB(30, 30, 120);
constexpr COLORREF kNoteOutside = RGB(150, 150, 190);  // notes the part leaves out
constexpr COLORREF kDrum = RGB(150, 150, 150);
constexpr COLORREF kBar = RGB(200, 200, 210);
constexpr COLORREF kStart = RGB(0, 150, 0);
constexpr COLORREF kEnd = RGB(200, 0, 0);
constexpr COLORREF kPlay = RGB(0, 90, 255);
// Bar lines closer than this many pixels are thinned to every n-th.
constexpr int kBarSpacing = 5;

void line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour, int width = 1) {
    const Pen pen(CreatePen(PS_SOLID, width, colour));
    Selected sel(dc, pen.get());
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

void fill(HDC dc, RECT r, COLORREF colour) {
    const Brush b(CreateSolidBrush(colour));
    FillRect(dc, &r, b.get());
}

}  // namespace

bool PartStrip::create(HWND parent, int id, const RECT& r) {
    registerClass("TPartStrip", proc, nullptr, CS_HREDRAW | CS_VREDRAW);
    hwnd_ = CreateWindowExA(WS_EX_CLIENTEDGE, "TPartStrip", "", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            GetModuleHandleA(nullptr), nullptr);
    // The object pointer is stored only after the window exists, so messages sent during creation
    // find no pointer and go to DefWindowProcA.
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return hwnd_ != nullptr;
}

void PartStrip::setChoice(part::Choice* choice) {
    choice_ = choice;
    // A new choice hides the play line until a position arrives, since paint draws it only at 0 or
    // more.
    play_ = -1;
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void PartStrip::setPlayPosition(double seconds) {
    if (seconds == play_) return;
    play_ = seconds;
    InvalidateRect(hwnd_, nullptr, FALSE);
}

int PartStrip::width() const {
    RECT r;
    GetClientRect(hwnd_, &r);
    return r.right;
}

void PartStrip::press(int x, bool freely) {
    if (!choice_) return;
    const int w = width();
    const int s = part::xOf(choice_->start(), choice_->seconds(), w);
    const int e = part::xOf(choice_->end(), choice_->seconds(), w);
    // The nearer mark; between them on one pixel, the side the pointer is on.
    dragging_ = std::abs(x - s) < std::abs(x - e) || (s == e && x < s) ? 1 : 2;
    if (GetCapture() != hwnd_) SetCapture(hwnd_);
    moveMark(x, freely);
}

void PartStrip::drag(int x, bool freely) {
    if (dragging_) moveMark(x, freely);
}

void PartStrip::release() {
    if (!dragging_) return;
    // dragging_ is cleared before ReleaseCapture, so the WM_CAPTURECHANGED that follows does not
    // call moved a second time.
    dragging_ = 0;
    if (GetCapture() == hwnd_) ReleaseCapture();
    if (moved) moved();
}

void PartStrip::moveMark(int x, bool freely) {
    // Uses choice_ without a check; this runs only during a drag begun by press, which requires a
    // choice.
    const double at = part::secondsAt(x, choice_->seconds(), width());
    if (dragging_ == 1) choice_->setStart(at, !freely);
    else choice_->setEnd(at, !freely);
    InvalidateRect(hwnd_, nullptr, FALSE);
    if (moving) moving();
}

void PartStrip::paintAudio(HDC dc, const RECT& r) const {
    const int mid = (r.top + r.bottom) / 2, half = (r.bottom - r.top) / 2 - 2;
    const auto& peaks = choice_->strip().peaks;
    for (int x = 0; x < r.right; ++x) {
        // Draws one vertical line per pixel column; its half height is the level at that column
        // times half, which leaves 2 pixels above and below.
        const int h = static_cast<int>(std::lround(part::levelAt(peaks, x, r.right) * half));
        line(dc, x, mid - h, x, mid + h + 1, kWave);
    }
}

void PartStrip::paintMidi(HDC dc, const RECT& r) const {
    const part::Strip& s = choice_->strip();
    // Two keys of padding on each side keep the lowest and highest notes off the edges, and max(1,
    // ...) keeps the divisor positive.
    const int low = s.lowKey - 2, high = s.highKey + 2;
    const int drumRow = r.bottom - 4, top = r.top + 3, bottom = r.bottom - 8;
    for (const part::RollNote& n : s.notes) {
        const int x0 = part::xOf(n.on, s.seconds, r.right);
        const int x1 = std::max(x0 + 1, part::xOf(n.off, s.seconds, r.right));
        if (n.drum) {
            line(dc, x0, drumRow, x0, drumRow + 3, kDrum);
            continue;
        }
        const int y = bottom - (std::clamp(n.key, low, high) - low) * (bottom - top) / std::max(1, high - low);
        // A note counts as inside when it overlaps the chosen part at all, not only when it lies
        // wholly within it.
        const bool inside = n.off > choice_->start() && n.on < choice_->end();
        line(dc, x0, y, x1, y, inside ? kNote : kNoteOutside, 2);
    }
}

void PartStrip::paintBars(HDC dc, const RECT& r) const {
    const part::Strip& s = choice_->strip();
    if (s.bars.size() < 2) return;
    const double pixelsABar = double(r.right) * (s.bars[1] - s.bars[0]) / std::max(s.seconds, 0.001);
    // The first bar's length sets the spacing for all bars. A 500-pixel strip, 2-second bars and a
    // 400-second song give 2.5 pixels a bar, so every = ceil(5 / 2.5) = 2 and every other line is
    // drawn.
    const std::size_t every = pixelsABar >= kBarSpacing ? 1 : std::size_t(std::ceil(kBarSpacing / std::max(pixelsABar, 0.01)));
    for (std::size_t i = 0; i < s.bars.size(); i += every) {
        const int x = part::xOf(s.bars[i], s.seconds, r.right);
        line(dc, x, r.top, x, r.bottom, kBar);
    }
}

void PartStrip::paint(HDC dc, const RECT& r) const {
    fill(dc, r, RGB(255, 255, 255));
    if (!choice_ || choice_->seconds() <= 0) return;
    const double total = choice_->seconds();
    const int s = part::xOf(choice_->start(), total, r.right);
    const int e = part::xOf(choice_->end(), total, r.right);
    fill(dc, RECT{0, r.top, s, r.bottom}, kOutside);
    // The shading on the right starts after e, so the end mark's column is left unshaded.
    fill(dc, RECT{e + 1, r.top, r.right, r.bottom}, kOutside);
    if (choice_->strip().kind == part::SongKind::Midi) {
        paintBars(dc, r);
        paintMidi(dc, r);
    } else {
        paintAudio(dc, r);
    }
    line(dc, s, r.top, s, r.bottom, kStart, 2);
    line(dc, e, r.top, e, r.bottom, kEnd, 2);
    // Handles at the top, to show what the pointer takes hold of.
    for (const auto& [x, colour] : {std::pair{s, kStart}, std::pair{e, kEnd}}) {
        const Brush b(CreateSolidBrush(colour));
        RECT h{x - 4, r.top, x + 5, r.top + 6};
        FillRect(dc, &h, b.get());
    }
    if (play_ >= 0) {
        const int p = part::xOf(play_, total, r.right);
        line(dc, p, r.top, p, r.bottom, kPlay, 2);
    }
}

LRESULT CALLBACK PartStrip::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<PartStrip*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcA(hwnd, msg, wp, lp);
    const bool freely = (wp & MK_SHIFT) != 0;
    switch (msg) {
    case WM_PAINT: {
        PaintDC dc(hwnd);
        RECT r;
        GetClientRect(hwnd, &r);
        // Drawn off screen first, so dragging a mark does not flicker.
        MemoryDC mem(dc.get());
        const Bitmap bmp(CreateCompatibleBitmap(dc.get(), r.right, r.bottom));
        {
            Selected sel(mem.get(), bmp.get());
            self->paint(mem.get(), r);
            BitBlt(dc.get(), 0, 0, r.right, r.bottom, mem.get(), 0, 0, SRCCOPY);
        }
        return 0;
    }
    // Returning 1 skips the background erase, since paint fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: self->press(GET_X_LPARAM(lp), freely); return 0;
    case WM_MOUSEMOVE: self->drag(GET_X_LPARAM(lp), freely); return 0;
    case WM_LBUTTONUP: self->release(); return 0;
    case WM_CAPTURECHANGED:
        // A capture taken away by another window ends the drag like a release, so moved still runs
        // once.
        if (self->dragging_) {
            self->dragging_ = 0;
            if (self->moved) self->moved();
        }
        return 0;
    case WM_SETCURSOR:
        // The left-right sizing cursor shows over the whole strip, since a press anywhere moves a
        // mark.
        SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
        return TRUE;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace ui
