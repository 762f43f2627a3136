/*
 * Shows a command-line run on the terminal: it converts text for display, asks yes/no questions or
 * takes a preset answer, draws progress, and handles Ctrl+C for the flasher. On a terminal,
 * Progress redraws one line in place. Otherwise it prints plain lines, throttled. TerminalView and
 * TerminalFlasherUi both write through one Progress, which ends any open bar line before another
 * line is printed. Interrupts are counted in a file-scope counter that the signal handler, pump,
 * takeCancel and interrupted() share. The counter only moves once catchInterrupts has installed
 * the handler.
 */
#include "cli/terminal.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "model/cp1251.hpp"
#include "model/utf8.hpp"

namespace melodies::cli {

namespace {

// Written only by the signal handler and by takeCancel's reset. It counts signals instead of
// holding one flag, so the third signal can be told apart.
volatile std::sig_atomic_t g_interrupts = 0;

// Increments rather than sets, so the handler in catchInterrupts can act on the third signal.
void onInterrupt(int) { g_interrupts = g_interrupts + 1; }

// "Flashing 1[3]... 45%": 45; -1 when the text ends in no percentage.
int percentOf(const std::string& text) {
    // Reads digits backwards from just before the '%', at most three of them, because the loop
    // stops once scale passes 100. For "45%": '5' gives 5 and scale 10, '4' gives 45 and scale
    // 100, then a space stops it. A bare "%" leaves scale at 1 and gives -1.
    if (text.empty() || text.back() != '%') return -1;
    std::size_t i = text.size() - 1;
    int value = 0, scale = 1;
    while (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9' && scale <= 100) {
        value += (text[i - 1] - '0') * scale;
        scale *= 10;
        --i;
    }
    return scale == 1 ? -1 : value;
}

// Expects percent in 0..100. For 45, 45*30/100 = 13 '#' and 17 spaces.
std::string bar(int percent) {
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] ";
}

// Length of the valid UTF-8 sequence at `i`, or 0.
std::size_t utf8Length(const std::string& s, std::size_t i) {
    // Lead-byte classes: below 0x80 is one byte, 110xxxxx is two, 1110xxxx is three, 11110xxx is
    // four. A stray continuation byte or any other lead gives 0, as does a sequence cut short by
    // the string's end or a following byte that is not 10xxxxxx.
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

// Decodes each byte that does not start a valid UTF-8 sequence alone as code page 1251. For
// example, 0xC0 followed by 'a' looks like a two-byte lead, but 'a' is no continuation byte, so
// 0xC0 is converted and 'a' is copied.
std::string printable(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = utf8Length(text, i); n > 0) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        out += utf8FromUtf16(fromCp1251(std::string_view(text).substr(i, 1)));
        ++i;
    }
    return out;
}

// Any reply other than the eight accepted words, including an empty line, repeats the prompt. End
// of input counts as no answer.
bool Answers::ask(const std::string& question) {
    if (given_) {
        std::cout << printable(question) << "\n" << (*given_ ? "Answered yes (--yes).\n" : "Answered no (--no).\n");
        std::cout.flush();
        return *given_;
    }
    if (!::isatty(STDIN_FILENO)) {
        std::cerr << printable(question) << "\n"
                  << "No answer: there is no terminal to ask on. Run it again with --yes or --no.\n";
        unanswered_ = true;
        return false;
    }
    std::cout << printable(question) << "\n";
    for (;;) {
        std::cout << "Yes or no? [y/n] " << std::flush;
        std::string reply;
        if (!std::getline(std::cin, reply)) {
            std::cout << "\n";
            unanswered_ = true;
            return false;
        }
        if (reply == "y" || reply == "Y" || reply == "yes" || reply == "Yes") return true;
        if (reply == "n" || reply == "N" || reply == "no" || reply == "No") return false;
    }
}

// Decided once, so output redirected later is not noticed.
Progress::Progress() : terminal_(::isatty(STDERR_FILENO) != 0) {}

void Progress::show(const std::string& text, int percent) {
    if (terminal_) {
        // "\r\033[K" returns to the line's start and erases it, so the new bar overwrites the old.
        // open_ records that this line has no newline yet.
        std::cerr << "\r\033[K" << (percent >= 0 ? bar(percent) : std::string()) << text << std::flush;
        open_ = true;
        return;
    }
    // Plain lines: a new step, or a step's next tenth.
    const std::string step = percent >= 0 ? text.substr(0, text.find_last_of(' ')) : text;
    const int tenth = percent >= 0 ? percent / 10 : -1;
    if (step == lastText_ && tenth == lastTenth_) return;
    lastText_ = step;
    lastTenth_ = tenth;
    std::cerr << text << "\n" << std::flush;
}

// Ends an open bar first, so the line is not written onto the bar.
void Progress::line(const std::string& text) {
    finish();
    std::cerr << text << "\n" << std::flush;
}

void Progress::finish() {
    if (!open_) return;
    std::cerr << "\n" << std::flush;
    open_ = false;
}

// The count is read through errors().
void TerminalView::showError(const std::string& text) {
    ++errors_;
    progress_.finish();
    std::cerr << printable(text) << "\n" << std::flush;
}

void TerminalView::showMessage(const std::string& text) {
    progress_.finish();
    std::cout << printable(text) << "\n" << std::flush;
}

void TerminalView::showProgress(bool visible) {
    if (!visible) progress_.finish();
}

// The position is used directly as a percent, 0..100.
void TerminalView::setProgress(int position) { progress_.show("Extracting...", position); }

// Turning busy off prints nothing.
void TerminalView::setBusy(bool busy) {
    if (busy) progress_.line("Converting...");
}

// Text without a trailing percentage gets -1 and is drawn without a bar.
void TerminalFlasherUi::show(const std::string& text) { progress_.show(text, percentOf(text)); }

void TerminalFlasherUi::pump() {
    // Warns once per object, and only when an interrupt arrived while cancelling is off. The
    // counter is left as it is, so further presses still count toward the third.
    if (g_interrupts == 0 || cancellable_ || toldNotNow_) return;
    toldNotNow_ = true;
    progress_.line("Ctrl+C: the phone is being written; stopping now would leave it half written. "
                   "The run goes on to its end (press Ctrl+C twice more to stop it anyway).");
}

// Consumes every pending interrupt as one cancel request, and only while the close button is
// enabled.
bool TerminalFlasherUi::takeCancel() {
    if (g_interrupts == 0 || !cancellable_) return false;
    g_interrupts = 0;
    return true;
}

void catchInterrupts() {
    // A captureless lambda converts to the plain function pointer sa_handler needs. On the third
    // signal it restores the default action and re-raises, so the process ends as the default
    // action would. SIGINT and SIGTERM share one counter.
    struct sigaction action {};
    action.sa_handler = [](int signal) {
        onInterrupt(signal);
        if (g_interrupts >= 3) {
            std::signal(signal, SIG_DFL);
            std::raise(signal);
        }
    };
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() { return g_interrupts != 0; }

}  // namespace melodies::cli
