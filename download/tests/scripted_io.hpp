// The pieces every scripted serial line of the tests and fuzz targets has:
// handing over what the phone has sent, and the one-byte slots written on
// top of the block slots (as a real driver's are).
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

// read_byte through get_block: the byte, or the block slot's error.
template <int (*GetBlock)(dl::SerialPort*, void*, unsigned)>
int read_byte_via(dl::SerialPort* p) {
    unsigned char b = 0;
    const int r = GetBlock(p, &b, 1);
    return r == dl::kOk ? b : r;
}

// write_byte through put_block.
template <int (*PutBlock)(dl::SerialPort*, const void*, unsigned)>
int write_byte_via(dl::SerialPort* p, int value) {
    const unsigned char b = static_cast<unsigned char>(value);
    return PutBlock(p, &b, 1);
}

}  // namespace dltest
