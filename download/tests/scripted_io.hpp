// What every scripted serial line of the tests and fuzz targets does with
// the bytes the phone has sent.
#pragma once

#include <deque>

#include "core/serial_port.hpp"

namespace dltest {

// Moves up to length bytes from rx into buffer, p->count telling how many;
// kErrNothing when there is none.
inline int hand_over(std::deque<unsigned char>& rx, dl::SerialPort* p, void* buffer, unsigned length) {
    p->count = 0;
    if (rx.empty()) return dl::kErrNothing;
    auto* out = static_cast<unsigned char*>(buffer);
    while (p->count < length && !rx.empty()) {
        out[p->count++] = rx.front();
        rx.pop_front();
    }
    return dl::kOk;
}

}  // namespace dltest
