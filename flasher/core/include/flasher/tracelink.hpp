// A link that records its traffic: what goes out, what comes in and every
// line speed, into a serial trace (linetrace/trace.hpp), and otherwise does
// what the link inside it does.
#pragma once

#include "flasher/protocol.hpp"
#include "linetrace/trace.hpp"

#include <memory>

namespace flasher {

std::unique_ptr<Link> tracedLink(std::unique_ptr<Link> inner, linetrace::Writer& trace);

// An opener whose links are traced; the trace outlives every link it opens.
LinkOpener tracedOpener(LinkOpener open, linetrace::Writer& trace);

}  // namespace flasher
