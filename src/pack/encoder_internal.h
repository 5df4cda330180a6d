// Internals of the encoder shared by its parts and open to the tests: the
// stream's constants, the token word, code-length construction and the
// tuning of each method.
#pragma once

#include <cstddef>
#include <cstdint>

// The stream of methods 1 to 3.
constexpr int window_size = 26624;        // farthest a match reaches back
constexpr unsigned min_match = 3;
constexpr unsigned max_match = 256;
constexpr int literal_count = 510;        // 0-255 bytes, 256-509 lengths 3 to 256
constexpr int distance_count = 17;        // distance value 0, then 2^(j-1) + (j-1) extra bits
constexpr int length_code_count = 19;     // the alphabet that codes code lengths
constexpr int max_code_bits = 16;
constexpr uint32_t max_block_symbols = 65536;  // a block count of 0 stands for 65536

// A token: a literal/length symbol in bits 0-8 and, for a match, its
// distance value (distance - 1, 0 to 26623) in bits 9-23.
inline uint32_t literal_token(uint8_t byte) { return byte; }
inline uint32_t match_token(unsigned length, unsigned distance_value) {
    return (length + 253u) | distance_value << 9;
}
inline unsigned token_symbol(uint32_t t) { return t & 511u; }
inline unsigned token_distance(uint32_t t) { return t >> 9; }
inline unsigned token_length(uint32_t t) { return token_symbol(t) < 256 ? 1u : token_symbol(t) - 253u; }

// The distance symbol of a distance value: 0 for 0, else the bit length
// of the value; symbol j carries j - 1 extra bits.
inline unsigned distance_symbol(unsigned d) { return d == 0 ? 0u : 32u - static_cast<unsigned>(__builtin_clz(d)); }
inline unsigned distance_extra_bits(unsigned symbol) { return symbol > 1 ? symbol - 1 : 0; }

// Optimal code lengths of at most max_bits bits for the symbols whose
// frequency is not zero; unused symbols get 0. A single used symbol gets
// length 1.
void limited_code_lengths(const uint32_t* freq, int n, int max_bits, uint8_t* lengths);

// The canonical codes of the given lengths: shorter codes first, and within
// one length in symbol order.
void assign_codes(const uint8_t* lengths, int n, uint16_t* codes);
