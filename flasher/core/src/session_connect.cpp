// The connect procedure: the boot ROM's announce and its answer, the flash
// loader sent line by line, the optional change to 460800 bit/s and the
// loader's greeting; and how a run that fails there ends.
#include "flasher/session.hpp"

#include "session_parts.hpp"

#include "protocol/phone_protocol.hpp"

#include <algorithm>

namespace flasher {

using session::kCr;
using session::kMaxCommand;

namespace {

constexpr std::uint32_t kLoaderSpeed = 115200;
constexpr std::uint32_t kFastSpeed = 460800;

}  // namespace

bool Session::connectFailed(Failure why, const char* text) {
    failure_ = why;
    if (*text) {
        // The line under the status first: both are there when the status shows.
        if (!phoneSaid_.empty()) ui_.detail(texts_.phoneSays + phoneSaid_);
        ui_.colour(colours::kRed);
        ui_.show(text);
    }
    closeLink();
    if (why != Failure::cancelled) showFailureFor();
    ui_.closeButton(false);
    ended_ = true;
    return false;
}

void Session::showFailureFor() {
    ui_.closeButton(true);
    ui_.takeCancel();  // a press from before the failure ends nothing
    const std::uint64_t start = clock_.nowMs();
    while (clock_.nowMs() - start < bounds_.failurePause) {
        ui_.pump();
        if (ui_.takeCancel()) break;
        clock_.sleepMs(20);
    }
    ui_.closeButton(false);
}

bool Session::connect(const LinkOpener& open, int port, bool fastSpeed, std::string_view loader) {
    ui_.colour(colours::kBlack);
    fileIndex_ = 0;
    ui_.closeButton(true);
    ui_.show(texts_.openingPort);

    std::vector<std::string_view> lines;
    if (!indexLoaderLines(loader, lines)) return connectFailed(Failure::loaderInvalid, texts_.loaderDamaged);

    link_ = open(port);
    if (!link_) {
        // The status colour stays as it was: the port error is no news from the phone.
        failure_ = Failure::portError;
        portOpen_ = false;
        ui_.show(texts_.portError);
        showFailureFor();
        ended_ = true;
        return false;
    }
    ui_.show(texts_.portOpened);
    phoneConnected_ = false;
    ui_.closeButton(true);
    portOpen_ = true;
    ui_.show(texts_.connectPhone);

    step_ = Step::announce;
    Failure why = waitForPhone();
    if (why == Failure::none) {
        step_ = Step::loader;
        why = uploadLoader(lines);
    }
    if (why == Failure::none) step_ = Step::greeting;
    // The loader answers the speed command at the old speed and changes
    // its own after that "OK": the port follows once the reply is in.
    if (why == Failure::none && fastSpeed) why = command(protocol::kFastSpeed, Await::okLine, bounds_.reply);
    if (why == Failure::none && fastSpeed && !link_->setSpeed(kFastSpeed)) why = Failure::lineLost;
    if (why == Failure::none) why = command(protocol::kAttention, Await::okLine, bounds_.reply);
    if (why == Failure::none) why = command(protocol::kVersion, Await::okLine, bounds_.reply);
    if (why != Failure::none) return connectFailed(why, failureText(why));
    return true;
}

Failure Session::waitForPhone() {
    int v = 100;
    int step = 10;
    for (;;) {
        v += step;
        if (v > 240 || v < 100) step = -step;
        ui_.colour(colours::grey(v));
        ui_.pump();
        // A few reads a pass, so that a line full of noise still lets the
        // window work and "Close" be pressed.
        int n = 0;
        for (int reads = 0; reads < 16 && (n = link_->read(in_, sizeof in_, 0)) > 0; ++reads) {
            const std::uint8_t* end = in_ + n;
            if (std::find(static_cast<const std::uint8_t*>(in_), end, protocol::kAnnounce) == end) continue;
            // Whatever came with the announce byte is dropped.
            inAt_ = inEnd_ = 0;
            if (!link_->write(&protocol::kAnswer, 1)) return Failure::lineLost;
            ui_.colour(colours::kBlue);
            ui_.show(texts_.phoneConnected);
            if (Failure why = send(protocol::kAttention, kCr); why != Failure::none) return why;
            phoneConnected_ = true;
            ui_.closeButton(false);
            if (Failure why = send(protocol::kStartUpload, kCr); why != Failure::none) return why;
            return link_->setSpeed(kLoaderSpeed) ? Failure::none : Failure::lineLost;
        }
        if (n < 0) return Failure::lineLost;
        clock_.sleepMs(20);
        if (ui_.takeCancel()) return Failure::cancelled;
    }
}

Failure Session::uploadLoader(const std::vector<std::string_view>& lines) {
    std::uint8_t buffer[kMaxCommand];
    const std::size_t count = lines.size();
    std::string shown;
    for (std::size_t k = 1; k <= count; ++k) {
        const std::string_view line = lines[k - 1];
        std::copy(line.begin(), line.end(), buffer);
        buffer[line.size()] = '\n';
        if (Failure why = write(buffer, line.size() + 1); why != Failure::none) return why;
        // Shown while the line is on its way; a text is shown once, as a
        // repaint costs time.
        if (std::string text = texts_.loading(static_cast<int>(k * 100 / count)); text != shown) {
            ui_.show(text);
            shown = std::move(text);
        }
        if (Failure why = awaitDot(); why != Failure::none) return why;
    }
    ui_.colour(colours::kDarkGreen);
    ui_.show(texts_.loaderComplete);
    clock_.sleepMs(500);
    return Failure::none;
}

}  // namespace flasher
