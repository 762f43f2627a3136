// The terminal as the melody workspace and the flasher see it: messages
// and refusals, questions answered on the terminal or by --yes / --no,
// and a progress bar (plain lines when the output is no terminal).
#pragma once

#include <optional>
#include <string>

#include "flasher/protocol.hpp"
#include "model/platform.hpp"

namespace melodies::cli {

// Text for the terminal: UTF-8 as it is; bytes that are no UTF-8 (a name
// in code page 1251 inside a message) read as code page 1251.
std::string printable(const std::string& text);

// How the questions are answered: on the terminal (when stdin is one), or
// by the command line's answer.
class Answers {
public:
    explicit Answers(std::optional<bool> given) : given_(given) {}
    // The owner's answer; false, and unanswered() afterwards, when there is
    // no terminal to ask on and no answer given.
    bool ask(const std::string& question);
    bool unanswered() const { return unanswered_; }

private:
    std::optional<bool> given_;
    bool unanswered_ = false;
};

// A progress bar on one line of a terminal (stderr), or, when stderr is no
// terminal, a plain line for each new step and every tenth percent.
class Progress {
public:
    Progress();
    // `text`: what is happening; `percent` 0..100, or -1 for none.
    void show(const std::string& text, int percent);
    // A line of its own under the bar.
    void line(const std::string& text);
    // Ends the bar's line.
    void finish();

private:
    bool terminal_;
    bool open_ = false;  // a bar is on the screen
    std::string lastText_;
    int lastTenth_ = -1;
};

// The workspace's view: errors to stderr, messages to stdout, questions
// through Answers, the extraction's progress through Progress.
class TerminalView : public WorkspaceView {
public:
    TerminalView(Answers& answers, Progress& progress) : answers_(answers), progress_(progress) {}
    void showError(const std::string& text) override;
    void showMessage(const std::string& text) override;
    bool ask(const std::string& question) override { return answers_.ask(question); }
    void showProgress(bool visible) override;
    void setProgress(int position) override;
    void setBusy(bool busy) override;
    int errors() const { return errors_; }

private:
    Answers& answers_;
    Progress& progress_;
    int errors_ = 0;
};

// The flasher's progress window on the terminal. Ctrl+C asks to stop: the
// run stops where the protocol can (while it waits for the phone);
// once writing has begun it goes on to the end, and says so.
class TerminalFlasherUi : public flasher::Ui {
public:
    explicit TerminalFlasherUi(Progress& progress) : progress_(progress) {}
    void show(const std::string& text) override;
    void detail(const std::string& text) override { progress_.line("  " + text); }
    void colour(flasher::Rgb) override {}
    void closeButton(bool enabled) override { cancellable_ = enabled; }
    void pump() override;
    bool takeCancel() override;
    void leaveShown(unsigned) override { progress_.finish(); }

private:
    Progress& progress_;
    bool cancellable_ = false;
    bool toldNotNow_ = false;
};

// Ctrl+C (SIGINT, SIGTERM) sets a flag that the flasher's Ui takes.
void catchInterrupts();
bool interrupted();

}  // namespace melodies::cli
