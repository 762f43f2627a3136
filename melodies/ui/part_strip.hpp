// The strip of the "Choose part" window: the song over its whole length
// (a recording's peaks, a MIDI file's notes with its bar lines), the part
// between the start mark (green) and the end mark (red), and the play
// position. The pointer drags the nearer mark; MIDI marks snap to bar lines
// unless Shift is held.
#pragma once

#include <windows.h>

#include <functional>

#include "part/choice.hpp"

namespace ui {

class PartStrip {
public:
    PartStrip() = default;
    PartStrip(const PartStrip&) = delete;
    PartStrip& operator=(const PartStrip&) = delete;

    bool create(HWND parent, int id, const RECT& r);
    HWND hwnd() const { return hwnd_; }
    void setChoice(part::Choice* choice);
    // The play position in seconds of the song; negative: none shown.
    void setPlayPosition(double seconds);
    double playPosition() const { return play_; }
    // A mark moved: `moving` while the pointer drags it, `moved` when it is
    // let go.
    std::function<void()> moving, moved;

    // The pointer at `x` (client coordinates) pressed, moved and let go, as
    // the window's messages do it (tests call them too).
    void press(int x, bool freely);
    void drag(int x, bool freely);
    void release();

private:
    static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
    void paint(HDC dc, const RECT& r) const;
    void paintAudio(HDC dc, const RECT& r) const;
    void paintMidi(HDC dc, const RECT& r) const;
    void paintBars(HDC dc, const RECT& r) const;
    void moveMark(int x, bool freely);
    int width() const;

    HWND hwnd_ = nullptr;
    part::Choice* choice_ = nullptr;
    double play_ = -1;
    int dragging_ = 0;  // 0 none, 1 start, 2 end
};

}  // namespace ui
