/*
 * Records in a linetrace::Writer each byte a serial Link reads or writes, each speed change and
 * each failure, and returns the wrapped link's results unchanged. tracedOpener notes whether a
 * port opened (flushing when it did not) and passes an opened link through tracedLink. The writer
 * is held by reference and must outlive each traced link, whose destructor notes the close and
 * flushes.
 */
#include "flasher/tracelink.hpp"

#include <string>

namespace flasher {

namespace {

class TracedLink : public Link {
public:
    TracedLink(std::unique_ptr<Link> inner, linetrace::Writer& trace) : inner_(std::move(inner)), trace_(trace) {}
    ~TracedLink() override {
        trace_.note("port closed");
        trace_.flush();
    }

    int read(std::uint8_t* buffer, std::size_t max, unsigned waitMs) override {
        const int n = inner_->read(buffer, max, waitMs);
        if (n > 0) trace_.received(buffer, static_cast<std::size_t>(n));
        else if (n < 0) trace_.note("reading the port failed");
        return n;
    }
    bool write(const std::uint8_t* data, std::size_t size) override {
        const bool ok = inner_->write(data, size);
        // The bytes are logged even when the write fails, because part of them may already have
        // left.
        trace_.sent(data, size);
        if (!ok) trace_.note("writing the port failed (the bytes above may not all have gone out)");
        return ok;
    }
    bool setSpeed(std::uint32_t baud) override {
        const bool ok = inner_->setSpeed(baud);
        if (ok) trace_.speed(baud);
        else trace_.note("setting the line to " + std::to_string(baud) + " bit/s failed");
        return ok;
    }

private:
    std::unique_ptr<Link> inner_;
    linetrace::Writer& trace_;
};

}  // namespace

std::unique_ptr<Link> tracedLink(std::unique_ptr<Link> inner, linetrace::Writer& trace) {
    // A null inner link gives null, so a failed open passes through with no wrapper.
    if (!inner) return nullptr;
    return std::make_unique<TracedLink>(std::move(inner), trace);
}

LinkOpener tracedOpener(LinkOpener open, linetrace::Writer& trace) {
    return [open = std::move(open), &trace](int port) {
        auto link = open(port);
        if (!link) {
            trace.note("COM" + std::to_string(port) + " could not be opened");
            trace.flush();
            return link;
        }
        trace.note("port COM" + std::to_string(port) + " opened");
        return tracedLink(std::move(link), trace);
    };
}

}  // namespace flasher
