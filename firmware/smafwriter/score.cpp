/*
 * Builds one score track chunk from a Score: a track header, a set-up chunk with a device message
 * and one packed exclusive per voice, then a sequence chunk of delta-timed events ending with FF
 * 2F 00. voiceMessage packs each voice with pack7 and frames it with putVarNum. scoreTrack sorts a
 * copy of the events, so the caller's Score is left as given. The returned chunk still needs
 * assembleFile to become a file.
 */
#include "smafwriter/score.hpp"

#include <algorithm>
#include <stdexcept>

namespace smafwriter {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Only the eight listed millisecond values map to a code; any other throws before any byte is
// built.
std::uint8_t timebaseCode(int ms) {
    switch (ms) {
    case 1: return 0x00;
    case 2: return 0x01;
    case 4: return 0x02;
    case 5: return 0x03;
    case 10: return 0x10;
    case 20: return 0x11;
    case 40: return 0x12;
    case 50: return 0x13;
    default: throw std::invalid_argument("bad timebase");
    }
}

// Seven-bit packing: each group of up to seven bytes is preceded by a byte
// holding their top bits, the first byte's in bit 6.
Bytes pack7(const Bytes& in) {
    Bytes out;
    for (std::size_t i = 0; i < in.size(); i += 7) {
        std::uint8_t tops = 0;
        const std::size_t n = std::min<std::size_t>(7, in.size() - i);
        // Byte k's top bit lands in bit 6-k, so a short last group leaves the low bits of its top
        // byte zero; 17 input bytes make groups of 7, 7 and 3 and give 20 bytes out.
        for (std::size_t k = 0; k < n; ++k) tops |= std::uint8_t((in[i + k] >> 7) << (6 - k));
        out.push_back(tops);
        for (std::size_t k = 0; k < n; ++k) out.push_back(in[i + k] & 0x7F);
    }
    return out;
}

Bytes voiceMessage(const ScoreVoice& v) {
    // With pack7's counts, 17 parameters give a 31-byte body and a 33-byte message; 31 parameters
    // give a 47-byte body and a 49-byte message.
    if (v.params.size() != 17 && v.params.size() != 31) throw std::invalid_argument("bad voice size");
    if ((v.msb | v.lsb | v.program | v.drumNote) & 0x80) throw std::invalid_argument("bad voice number");
    Bytes body = {0x43, 0x79, 0x06, 0x7F, 0x01, v.msb, v.lsb, v.program, v.drumNote, 0x00};
    Bytes packed = pack7(v.params);
    body.insert(body.end(), packed.begin(), packed.end());
    body.push_back(0xF7);
    Bytes out = {0xF0};
    putVarNum(out, std::uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

// Builds the full message and keeps only its size, so the count matches what scoreTrack spends and
// the same bad voices throw.
std::size_t voiceBytes(const ScoreVoice& voice) { return voiceMessage(voice).size(); }

std::vector<std::uint8_t> scoreTrack(const Score& score) {
    Bytes track = {0x02, 0x00, timebaseCode(score.timebaseMs), timebaseCode(score.timebaseMs)};
    track.insert(track.end(), 16, 0x40);  // key control on, no LED, no vibration

    // Device set-up message, then the voices.
    Bytes setup = {0xF0, 0x06, 0x43, 0x79, 0x06, 0x7F, 0x7F, 0xF7};
    for (const ScoreVoice& v : score.voices) {
        Bytes m = voiceMessage(v);
        setup.insert(setup.end(), m.begin(), m.end());
    }

    std::vector<ScoreEvent> events = score.events;
    std::stable_sort(events.begin(), events.end(),
                     [](const ScoreEvent& a, const ScoreEvent& b) { return a.tick < b.tick; });
    Bytes seq;
    std::uint32_t now = 0, end = score.endTick;
    int lastVelocity[16];
    std::fill(lastVelocity, lastVelocity + 16, 64);
    for (const ScoreEvent& e : events) {
        if ((e.d1 | e.d2) & 0x80) throw std::invalid_argument("event data above 127");
        // Deltas are measured from the previous event's tick and cannot go negative, because the
        // events are sorted.
        putVarNum(seq, e.tick - now);
        now = e.tick;
        const int ch = e.status & 0x0F;
        switch (e.status & 0xF0) {
        case 0x90: {
            const std::uint32_t gate = std::max<std::uint32_t>(1, e.gate);
            // lastVelocity starts at 64 on every channel, so with shortNotes even a first note of
            // velocity 64 takes the two-byte form; any other velocity writes the full form and
            // becomes the remembered value.
            if (score.shortNotes && lastVelocity[ch] == e.d2) {
                seq.insert(seq.end(), {std::uint8_t(0x80 | ch), e.d1});
            } else {
                seq.insert(seq.end(), {e.status, e.d1, e.d2});
                lastVelocity[ch] = e.d2;
            }
            putVarNum(seq, gate);
            // end grows to cover every note's gate, so an endTick that is too small is raised
            // rather than cutting notes short.
            end = std::max(end, e.tick + gate);
            break;
        }
        case 0xB0:
        case 0xE0: seq.insert(seq.end(), {e.status, e.d1, e.d2}); break;
        case 0xC0: seq.insert(seq.end(), {e.status, e.d1}); break;
        default: throw std::invalid_argument("bad score event");
        }
    }
    end = std::max(end, now);
    // The closing delta runs from the last event to the end; it is zero when nothing extends past
    // the last event.
    putVarNum(seq, end - now);
    seq.insert(seq.end(), {0xFF, 0x2F, 0x00});

    putChunk(track, "Mtsu", setup);
    putChunk(track, "Mtsq", seq);
    Bytes chunk;
    const char id[4] = {'M', 'T', 'R', 0x05};
    // The fourth id byte is the track number, stored as a raw byte.
    putChunk(chunk, id, track);
    return chunk;
}

}  // namespace smafwriter
