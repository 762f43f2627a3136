// The "Choose part" window: the song drawn over its whole length with the
// start and end marks, the times typed in seconds, the fade-out, what the
// part takes against the slot's budget, Play and Stop, OK and Cancel.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "model/catalogue.hpp"
#include "part/strip.hpp"
#include "ui/forms.hpp"
#include "ui/winutil.hpp"

namespace ui {

namespace {

// Runs the modal window in which the user picks the stretch of a song that a slot takes. open()
// reads the file, builds a part::Choice against the slot's byte budget and hands it to the strip.
// Drags on the strip and typed times both move the marks of that one Choice, and each change goes
// through showMarks() and then, after a short timer, refreshFit(), which works out what the part
// costs and enables OK only when it is not refused. Play previews the part through the app's
// player while a timer moves the strip's play position. OK passes the chosen part to the main
// form's slots; OK, Cancel and the title-bar button all hide the window, re-enable the main form
// and release the Choice.
enum : int {
    kStrip = 300, kTitle, kFrom, kTo, kStartLabel, kStartEdit, kEndLabel, kEndEdit, kLength, kFade, kSnap,
    kSizeLabel, kSizeBar, kSizeText, kWords, kPlay, kStop,
};
// Timers: the size a moment after the marks stop, the play position.
constexpr UINT_PTR kFitTimer = 1, kPlayTimer = 2;
// A change to the marks waits kFitDelayMs before the size is worked out again; during play the
// position moves every kPlayStepMs, 20 times a second.
constexpr UINT kFitDelayMs = 250, kPlayStepMs = 50;
constexpr int kClientW = 600, kClientH = 302;

// Reads a control's text as UTF-8: the buffer has room for the terminator and is cut to the count
// GetWindowTextW reports, so an empty control gives an empty string.
std::string textOf(HWND w) {
    const int n = GetWindowTextLengthW(w);
    std::wstring t(static_cast<std::size_t>(n) + 1, L'\0');
    t.resize(static_cast<std::size_t>(GetWindowTextW(w, t.data(), n + 1)));
    return utf8(t);
}

// Sets the text only when it differs, so a refresh that changes nothing leaves the control alone.
void setText(HWND w, const std::string& text) {
    if (textOf(w) != text) SetWindowTextW(w, wide(text).c_str());
}

}  // namespace

Tpartform::Tpartform(App& app) : Form(app) {}
Tpartform::~Tpartform() = default;

bool Tpartform::create() {
    font_ = makeFont("Tahoma", 11);
    if (!createForm("Tpartform", "Choose part", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
                    WS_EX_DLGMODALFRAME, kClientW, kClientH, app().mainform().hwnd()))
        return false;
    createControls();
    // The longest texts the changing fields show, so that fit() makes room
    // for them.
    setText(start_, "59:59.9");
    setText(end_, "59:59.9");
    setText(length_, "Length: 59:59.9 s");
    setText(sizeText_, "1152 KB of 1152 KB (does not fit)");
    // The widest sample texts are in place only while fit() runs; open() overwrites all four
    // before the window is first shown.
    fit();
    return true;
}

void Tpartform::createControls() {
    HFONT f = font_.get();
    title_ = makeChild(hwnd_, 0, "STATIC", "", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, RECT{8, 8, 592, 24}, kTitle, f);
    strip_.create(hwnd_, kStrip, RECT{8, 28, 592, 138});
    // While a mark is dragged only the fields follow it; the fit is worked out again only after
    // the mark is let go, through marksChanged().
    strip_.moving = [this] { showMarks(); };
    strip_.moved = [this] { marksChanged(); };
    from_ = makeChild(hwnd_, 0, "STATIC", "0.0", SS_LEFT, RECT{8, 140, 108, 154}, kFrom, f);
    to_ = makeChild(hwnd_, 0, "STATIC", "", SS_RIGHT, RECT{492, 140, 592, 154}, kTo, f);
    makeChild(hwnd_, 0, "STATIC", "&Start (s):", SS_LEFT, RECT{8, 163, 72, 179}, kStartLabel, f);
    start_ = makeChild(hwnd_, WS_EX_CLIENTEDGE, "EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, RECT{74, 160, 144, 181},
                       kStartEdit, f);
    makeChild(hwnd_, 0, "STATIC", "&End (s):", SS_LEFT, RECT{156, 163, 210, 179}, kEndLabel, f);
    end_ = makeChild(hwnd_, WS_EX_CLIENTEDGE, "EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, RECT{212, 160, 282, 181},
                     kEndEdit, f);
    length_ = makeChild(hwnd_, 0, "STATIC", "", SS_LEFT | SS_NOPREFIX, RECT{292, 163, 430, 179}, kLength, f);
    fade_ = makeChild(hwnd_, 0, "BUTTON", "&Fade out at the end", BS_AUTOCHECKBOX | WS_TABSTOP,
                      RECT{436, 161, 592, 180}, kFade, f);
    snap_ = makeChild(hwnd_, 0, "STATIC", "", SS_LEFT | SS_NOPREFIX, RECT{8, 188, 592, 204}, kSnap, f);
    makeChild(hwnd_, 0, "STATIC", "Size:", SS_LEFT, RECT{8, 212, 48, 228}, kSizeLabel, f);
    sizeBar_ = makeChild(hwnd_, 0, "STATIC", "", SS_OWNERDRAW, RECT{50, 210, 330, 228}, kSizeBar, nullptr);
    sizeText_ = makeChild(hwnd_, 0, "STATIC", "", SS_LEFT | SS_NOPREFIX, RECT{338, 212, 592, 228}, kSizeText, f);
    words_ = makeChild(hwnd_, 0, "STATIC", "", SS_LEFT | SS_NOPREFIX, RECT{8, 234, 592, 264}, kWords, f);
    play_ = makeChild(hwnd_, 0, "BUTTON", "&Play", WS_TABSTOP | BS_PUSHBUTTON, RECT{8, 272, 88, 296}, kPlay, f);
    stop_ = makeChild(hwnd_, 0, "BUTTON", "S&top", WS_TABSTOP | BS_PUSHBUTTON, RECT{94, 272, 174, 296}, kStop, f);
    ok_ = makeChild(hwnd_, 0, "BUTTON", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, RECT{426, 272, 506, 296}, IDOK, f);
    cancel_ = makeChild(hwnd_, 0, "BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, RECT{512, 272, 592, 296}, IDCANCEL,
                        f);
}

// Returns true when the window shows the song, or when the user asked and has been told why it
// cannot. False lets a drop go on: the song cannot be read, or nothing is remembered for it and
// the whole song fits its budget.
bool Tpartform::open(int slot, const std::string& path, bool nameIt, bool asked) {
    melodies::Workspace& ws = app().workspace();
    std::vector<std::uint8_t> bytes;
    if (melodies::Status st = ws.readSongFile(path, bytes); !st) {
        if (asked) app().message(app().mainform().hwnd(), st.message(), MB_OK | MB_ICONERROR);
        return asked;
    }
    if (!part::isSong(path, bytes)) {
        if (asked)
            app().message(app().mainform().hwnd(),
                          "\"" + path + "\" is no song (MIDI, WAV or MP3), so it has no part to choose.",
                          MB_OK | MB_ICONERROR);
        return asked;
    }
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    std::unique_ptr<part::Choice> choice;
    try {
        part::Strip strip = part::readStrip(path, bytes);
        // A negative budget from the workspace counts as zero bytes.
        const auto budget = static_cast<std::size_t>(std::max<std::int64_t>(0, ws.songBudget(slot, path, nameIt)));
        choice = std::make_unique<part::Choice>(path, std::move(bytes), std::move(strip), budget);
    } catch (const std::exception& e) {
        SetCursor(old);
        // A drop goes on and says why the song cannot be taken.
        if (asked) app().message(app().mainform().hwnd(), "\"" + path + "\" cannot be read: " + e.what() + ".",
                                 MB_OK | MB_ICONERROR);
        return asked;
    }
    // Marks kept in the catalogue are reused only when they were chosen for this same file, with
    // the paths compared without regard to case.
    const melodies::PartMarks& kept = ws.catalogue().at(slot).part;
    const bool remembered = kept.chosen() && sameNoCase(kept.song, path);
    if (!asked && !remembered && choice->wholeSongFits()) {
        SetCursor(old);
        return false;
    }
    if (remembered) choice->setPart(kept.startSeconds, kept.lengthSeconds);
    else choice->placeFromStart();
    SetCursor(old);

    choice_ = std::move(choice);
    path_ = path;
    slot_ = slot;
    nameIt_ = nameIt;
    const part::Strip& s = choice_->strip();
    // The title names the file after its last slash or backslash; for C:\songs\tune.mid it starts
    // with tune.mid.
    const auto slash = path.find_last_of("\\/");
    setText(title_, (slash == std::string::npos ? path : path.substr(slash + 1)) + " (" + s.kindName + ", " +
                        part::secondsText(s.seconds) + ") for \"" + ws.catalogue().displayName(slot) + "\"");
    setText(to_, part::secondsText(s.seconds));
    setText(snap_, s.kind == part::SongKind::Midi
                       ? "Drag the green start and the red end. They snap to bar lines; hold Shift to place them anywhere."
                       : "Drag the green start and the red end, or type the times.");
    strip_.setChoice(choice_.get());
    showMarks();
    refreshFit();
    // Disabling the main form makes this window modal until close() enables it again.
    EnableWindow(app().mainform().hwnd(), FALSE);
    centre();
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    SetFocus(ok_);
    return true;
}

void Tpartform::showMarks() {
    if (!choice_) return;
    setText(start_, part::secondsText(choice_->start()));
    setText(end_, part::secondsText(choice_->end()));
    setText(length_, "Length: " + part::secondsText(choice_->length()) + " s");
    SendMessageA(fade_, BM_SETCHECK, choice_->fadeOut() ? BST_CHECKED : BST_UNCHECKED, 0);
}

// SetTimer with an id that is already running restarts its delay, so a run of changes less than
// 250 ms apart leads to one refreshFit() after the last of them.
void Tpartform::marksChanged() {
    showMarks();
    SetTimer(hwnd_, kFitTimer, kFitDelayMs, nullptr);
}

void Tpartform::refreshFit() {
    // refreshFit() is called directly or by the timer; killing the timer first keeps a pending
    // tick from working out the fit a second time.
    KillTimer(hwnd_, kFitTimer);
    if (!choice_) return;
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    const part::Fit& f = choice_->fit();
    SetCursor(old);
    // A part that fits shows its bytes and one that does not shows what it needs, both against the
    // budget; a refused part shows no size and leaves OK disabled.
    setText(sizeText_, f.refused ? "" : melodies::kilobytesText(static_cast<std::int64_t>(f.fits ? f.bytes : f.needed)) +
                                            " of " + melodies::kilobytesText(static_cast<std::int64_t>(f.budget)) +
                                            (f.fits ? "" : " (does not fit)"));
    setText(words_, f.words);
    InvalidateRect(sizeBar_, nullptr, TRUE);
    EnableWindow(ok_, !f.refused);
}

void Tpartform::drawSizeBar(const DRAWITEMSTRUCT& d) {
    const RECT r = d.rcItem;
    FillRect(d.hDC, &r, GetSysColorBrush(COLOR_WINDOW));
    if (choice_) {
        const part::Fit& f = choice_->fit();
        // The bar fills its share of the budget, capped at the full width: with a budget of 1000
        // bytes, 250 used fills a quarter in green, and 1500 needed fills all of it in red. A zero
        // budget fills it whole.
        const double share = f.budget ? double(f.fits ? f.bytes : f.needed) / double(f.budget) : 1.0;
        RECT bar = r;
        bar.right = r.left + static_cast<int>((r.right - r.left) * std::min(1.0, share));
        const Brush b(CreateSolidBrush(f.fits ? RGB(0, 170, 0) : RGB(210, 0, 0)));
        FillRect(d.hDC, &bar, b.get());
    }
    RECT edge = r;
    DrawEdge(d.hDC, &edge, BDR_SUNKENOUTER, BF_RECT);
}

bool Tpartform::takeTyped() {
    if (!choice_) return false;
    // Both times read before either is taken: taking one rewrites the other
    // field when the marks push each other.
    double typed[2] = {0, 0};
    const HWND edits[2] = {start_, end_};
    for (int i = 0; i < 2; ++i) {
        if (part::parseSeconds(textOf(edits[i]), typed[i])) continue;
        app().message(hwnd_, "\"" + textOf(edits[i]) + "\" is no time. Type seconds (75 or 75.5) or minutes and "
                             "seconds (1:15).", MB_OK | MB_ICONERROR);
        SetFocus(edits[i]);
        SendMessageA(edits[i], EM_SETSEL, 0, -1);
        return false;
    }
    // Times are compared as their shown text, so a typed value that displays the same as the
    // current mark counts as no change and leaves the mark where it is, snapped or not.
    const bool startChanged = part::secondsText(typed[0]) != part::secondsText(choice_->start());
    const bool endChanged = part::secondsText(typed[1]) != part::secondsText(choice_->end());
    if (!startChanged && !endChanged) return true;
    // Typed times are taken as they are, not snapped.
    if (startChanged) choice_->setStart(typed[0], false);
    if (endChanged) choice_->setEnd(typed[1], false);
    // With both times changed, the start is set again after the end, so whatever setting the end
    // pushed, the typed start is the last one taken.
    if (startChanged && endChanged) choice_->setStart(typed[0], false);
    strip_.setChoice(choice_.get());
    marksChanged();
    return true;
}

void Tpartform::setPart(double start, double length) {
    if (!choice_) return;
    // Unlike a drag or a typed time, this works out the fit at once instead of waiting for the
    // timer.
    choice_->setPart(start, length);
    strip_.setChoice(choice_.get());
    showMarks();
    refreshFit();
}

void Tpartform::playClick() {
    // Typed times are taken first, so the preview plays what the fields show; a bad time stops
    // here.
    if (!choice_ || !takeTyped()) return;
    stopClick();
    PreviewPlayer& p = app().player();
    if (!p.engineReady()) return;
    std::string why;
    const std::string melody = app().workspace().previewPart(
        path_, choice_->part(), static_cast<std::int64_t>(choice_->budget()), why);
    if (melody.empty()) {
        app().message(hwnd_, why, MB_OK | MB_ICONERROR);
        return;
    }
    if (!p.play(melody)) return;
    // tick() measures the position from this tick count; zero means this window is not playing.
    playStarted_ = GetTickCount();
    strip_.setPlayPosition(choice_->start());
    SetTimer(hwnd_, kPlayTimer, kPlayStepMs, nullptr);
}

void Tpartform::stopClick() {
    KillTimer(hwnd_, kPlayTimer);
    // The player is stopped only when this window started playing and it still plays.
    if (playStarted_ && app().player().playing()) app().player().stop();
    playStarted_ = 0;
    strip_.setPlayPosition(-1);
}

void Tpartform::tick() {
    if (!choice_ || !playStarted_) return;
    // DWORD subtraction stays right across a wrap of the tick count. Example: a start of 30 s and
    // 2500 ms gone give 32.5 s.
    const double at = choice_->start() + (GetTickCount() - playStarted_) / 1000.0;
    if (!app().player().playing() || at > choice_->end()) {
        stopClick();
        return;
    }
    strip_.setPlayPosition(at);
}

void Tpartform::okClick() {
    // Does nothing while the window is hidden or when a typed time is bad.
    if (!IsWindowVisible(hwnd_) || !choice_ || !takeTyped()) return;
    // The fit may still be waiting on its timer, so it is worked out now before the refusal is
    // checked.
    refreshFit();
    if (choice_->fit().refused) return;
    // The part, slot, path and naming flag are copied out because close() releases the Choice
    // before dropOn() runs.
    const melodies::SongPart chosen = choice_->part();
    const int slot = slot_;
    const std::string path = path_;
    const bool nameIt = nameIt_;
    close();
    app().mainform().slots().dropOn(slot, path, nameIt, &chosen);
}

void Tpartform::cancelClick() { close(); }

void Tpartform::close() {
    // The window is hidden, not destroyed, so open() can use it again; releasing the Choice last
    // comes after the strip has let go of it.
    stopClick();
    KillTimer(hwnd_, kFitTimer);
    EnableWindow(app().mainform().hwnd(), TRUE);
    ShowWindow(hwnd_, SW_HIDE);
    SetForegroundWindow(app().mainform().hwnd());
    strip_.setChoice(nullptr);
    choice_.reset();
}

LRESULT Tpartform::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDOK: okClick(); return 0;
        case IDCANCEL: cancelClick(); return 0;
        case kPlay: playClick(); return 0;
        case kStop: stopClick(); return 0;
        case kFade:
            if (choice_ && HIWORD(wp) == BN_CLICKED) {
                choice_->setFadeOut(SendMessageA(fade_, BM_GETCHECK, 0, 0) == BST_CHECKED);
                marksChanged();
            }
            return 0;
        case kStartEdit:
        case kEndEdit:
            // Leaving a time field takes what was typed, except while the window is hidden or when
            // focus moves to Cancel, so cancelling does not first complain about a bad time.
            if (HIWORD(wp) == EN_KILLFOCUS && IsWindowVisible(hwnd_) && GetFocus() != cancel_) takeTyped();
            return 0;
        }
        return 0;
    case WM_DRAWITEM:
        if (wp == kSizeBar) {
            drawSizeBar(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
            // TRUE tells the system the size bar has been drawn.
            return TRUE;
        }
        break;
    case WM_TIMER:
        if (wp == kFitTimer) refreshFit();
        else if (wp == kPlayTimer) tick();
        return 0;
    // The title-bar button only hides the window, as Cancel does.
    case WM_CLOSE: cancelClick(); return 0;
    }
    return DefWindowProcA(hwnd_, msg, wp, lp);
}

}  // namespace ui
