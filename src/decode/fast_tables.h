// The fast tables of a block's complete codes: what each entry means is
// described with its constants in decoder_state.h. Built once per block;
// read by the fast loop and by the bulk input's one-symbol step.
#pragma once

#include <cstdint>

#include "decode/decoder_state.h"

namespace decoder {

// Whether the lengths counted form a complete code: they fill the code
// space exactly, not merely modulo 65536.
inline bool complete_code(const LengthCounts& counts) {
    const uint16_t* per_length = counts.per_length;
    uint32_t sum = 0;
    for (int len = 1; len <= 16; ++len) sum += per_length[len] << (16 - len);
    return sum == 0x10000u;
}

// The byte of a literal entry, the length of a match entry.
inline uint8_t entry_byte(uint64_t e) { return static_cast<uint8_t>(e >> 24); }
inline uint32_t entry_length(uint64_t e) { return (static_cast<uint32_t>(e >> 16) & 0xFF) + 1; }

// The entry of a literal or length code (symbols 256 and up) of len bits,
// and of a distance code; code is the code's value (distances only).
uint64_t literal_entry(unsigned symbol, int len, uint32_t code);
uint64_t distance_entry(unsigned symbol, int len, uint32_t code);

// The distance fast table of a complete code, then the literal/length one
// (length entries take their distances from it). False when the tables
// would not fit (not for a complete code).
bool build_distance_fast(DecoderState& st);
bool build_literal_fast(DecoderState& st);

// The entry of the literal/length code at the head of acc (main table, then
// sub-table).
inline uint64_t literal_lookup(const uint64_t* table, uint64_t acc) {
    uint64_t e = table[acc >> (64 - fast_literal_bits)];
    if (e & entry_subtable)
        e = table[((e >> 16) & 0xFFFF) +
                  static_cast<uint32_t>((acc << fast_literal_bits) >> (64 - ((e >> 8) & 0xF)))];
    return e;
}

// The entry of the distance code at the head of acc.
inline uint64_t distance_lookup(const uint64_t* table, uint64_t acc) {
    uint64_t d = table[acc >> (64 - fast_distance_bits)];
    if (d & entry_subtable)
        d = table[((d >> 16) & 0xFFFF) +
                  static_cast<uint32_t>((acc << fast_distance_bits) >> (64 - ((d >> 8) & 0xF)))];
    return d;
}

// The distance value + 1 of a distance entry: its code and extra bits at
// the head of acc, read as one number, plus the entry's offset.
// (Those bits are 1 to 63, so 64 minus their count is its negation modulo
// 64.)
inline uint32_t back_of(uint64_t d, uint64_t acc) {
    return static_cast<uint32_t>(d >> 32) + static_cast<uint32_t>(acc >> ((0 - d) & 63));
}

}  // namespace decoder
