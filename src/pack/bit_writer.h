// Bit output, most significant bit first, through a 64-bit accumulator.
//
// put_bits shifts values in at the low end of the accumulator; flush_bits
// stores its pending bits as one big-endian 64-bit word and advances by the
// whole bytes among them, keeping the rest (0 to 7 bits) pending. Between
// two flushes at most 56 bits may be put, which covers a literal/length
// code, a distance code and its extra bits (16 + 16 + 14). The stream keeps
// 8 bytes of room beyond the reserved space for the word store.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/bits.h"
#include "pack/bit_stream.h"

struct BitWriter {
    BitStream* stream = nullptr;
    uint8_t* next = nullptr;  // where the next whole byte goes
    uint8_t* limit = nullptr; // the end of the reserved space
    uint64_t acc = 0;         // pending bits in the low `count` positions; higher bits are stale
    unsigned count = 0;
};

inline void put_bits(BitWriter& w, uint32_t value, unsigned n) {
    w.acc = (w.acc << n) | value;
    w.count += n;
}

inline void flush_bits(BitWriter& w) {
    uint64_t word = byte_swap64((w.acc << (63 - w.count)) << 1);
    std::memcpy(w.next, &word, 8);
    w.next += w.count >> 3;
    w.count &= 7;
}

// Starts writing at the end of the stream, taking its last partial byte
// back into the accumulator.
inline BitWriter open_bits(BitStream& s) {
    BitWriter w;
    w.stream = &s;
    size_t whole = static_cast<size_t>(s.bit_count >> 3);
    w.count = static_cast<unsigned>(s.bit_count & 7);
    if (w.count) w.acc = s.bytes[whole] >> (8 - w.count);
    s.bytes.resize(whole + 8);
    w.next = s.bytes.data() + whole;
    w.limit = w.next;
    return w;
}

// Makes room for at least `bytes` more bytes of output.
inline void reserve_bits(BitWriter& w, size_t bytes) {
    if (static_cast<size_t>(w.limit - w.next) >= bytes) return;
    std::vector<uint8_t>& v = w.stream->bytes;
    size_t used = static_cast<size_t>(w.next - v.data());
    size_t want = used + bytes + 8;
    if (want > v.size()) v.resize(std::max(want, v.size() + v.size() / 2));
    w.next = v.data() + used;
    w.limit = v.data() + v.size() - 8;
}

// Writes the pending bits, the last byte padded with zeros, and sets the
// stream's size and bit count.
inline void close_bits(BitWriter& w) {
    flush_bits(w);
    std::vector<uint8_t>& v = w.stream->bytes;
    size_t whole = static_cast<size_t>(w.next - v.data());
    w.stream->bit_count = static_cast<uint64_t>(whole) * 8 + w.count;
    if (w.count) {
        v[whole] = static_cast<uint8_t>(w.acc << (8 - w.count));
        ++whole;
    }
    v.resize(whole);
}
