// Internals of the encoder shared by its parts and open to the tests: the
// stream's constants, the token word, code-length construction, blocks and
// the parsers of the three methods.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/bits.h"
#include "format/format.h"
#include "pack/bit_writer.h"

// The stream of methods 1 to 3 (window and alphabets in format/format.h).
constexpr unsigned min_match = 3;
constexpr unsigned max_match = 256;
constexpr int literal_count = literal_symbols;      // 0-255 bytes, 256-509 lengths 3 to 256
constexpr int distance_count = distance_symbols;    // distance value 0, then 2^(j-1) + (j-1) extra bits
constexpr int length_code_count = length_symbols;   // the alphabet that codes code lengths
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
inline unsigned distance_symbol(unsigned d) { return d == 0 ? 0u : 32u - leading_zeros32(d); }
inline unsigned distance_extra_bits(unsigned symbol) { return symbol > 1 ? symbol - 1 : 0; }

// Optimal code lengths of at most max_bits bits for the symbols whose
// frequency is not zero; unused symbols get 0. A single used symbol gets
// length 1.
void limited_code_lengths(const uint32_t* freq, int n, int max_bits, uint8_t* lengths);

// The canonical codes of the given lengths: shorter codes first, and within
// one length in symbol order.
void assign_codes(const uint8_t* lengths, int n, uint16_t* codes);

// ---------------------------------------------------------------------------
// Blocks (encoder_blocks.cpp).

struct SymbolCounts {
    uint32_t literal[literal_count];
    uint32_t distance[distance_count];
};

// A block's codes: lengths (0 for an unused symbol, and for the single
// symbol of an alphabet that has only one) and canonical code values.
struct BlockCode {
    uint8_t literal_bits[literal_count];
    uint8_t distance_bits[distance_count];
    uint16_t literal_code[literal_count];
    uint16_t distance_code[distance_count];
};

void count_symbols(const uint32_t* tokens, size_t n, SymbolCounts& counts);
void make_block_code(const SymbolCounts& counts, BlockCode& code);

// The bits of a block of n tokens with these counts: header and symbols.
uint64_t block_bits(const SymbolCounts& counts, size_t n);
// One block of n tokens (1 to 65536) with the codes of its own symbols.
void write_block(BitWriter& w, const uint32_t* tokens, size_t n);
void write_block(BitWriter& w, const uint32_t* tokens, size_t n, const SymbolCounts& counts);
// The ends of the blocks that n tokens are best cut into by the estimated
// bits of each block (its symbols' entropy and its header): chosen among
// evenly spaced cut points, then each moved to the best token near it. No
// block has more symbols than a block holds.
std::vector<size_t> cheapest_cut(const uint32_t* tokens, size_t n);
// The cheapest runs of consecutive grains of tokens, at most `reach` grains
// each, by that estimate of a block per run. Grain g's used symbols are
// items[grain_items[g]] to items[grain_items[g + 1] - 1], as count << 10 |
// symbol, the distance symbols numbered on from literal_count. Returns the
// runs' ends, in grains.
std::vector<size_t> cheapest_runs(const uint32_t* items, const size_t* grain_items, size_t grains, size_t reach);
// c * log2(c) for c from 0 to 65536, the counts of a block's symbols.
const float* count_log_table();
// n tokens as one block, or as equal parts where they are more than a block
// holds; the ends of the blocks go to `ends` when given.
void write_blocks(BitWriter& w, const uint32_t* tokens, size_t n, std::vector<size_t>* ends = nullptr);

// ---------------------------------------------------------------------------
// The parsers. Each encodes base[begin, end) with base[0, begin) as its
// dictionary (begin at most the window) and writes whole blocks; `end` is
// below 2^31.

// Match positions in the finders' tables are the byte's index plus this
// bias, so that 0, the value of an empty slot, lies out of every window.
constexpr uint32_t position_bias = 32768;

// Tables and buffers kept from one segment to the next.
struct SegmentEncoder {
    int method = 1;
    std::vector<uint32_t> head;        // hash heads
    std::vector<uint32_t> head3;       // method 1: the last position of each 3-byte hash
    std::vector<uint32_t> links;       // hash chains
    std::vector<uint16_t> tree_head;   // method 1: the binary trees' roots
    std::vector<uint16_t> tree_head3;  // method 1: the last position of each 3-byte hash
    std::vector<uint16_t> tree;        // method 1: the binary trees' children
    std::vector<uint32_t> match_start; // method 1: per position, its first match
    std::vector<uint32_t> matches;     // method 1: length, distance symbol and value
    std::vector<uint32_t> cost;        // method 1: cheapest cost to the end
    std::vector<uint32_t> choice;      // method 1: the token taken there
    std::vector<uint32_t> tokens;
    std::vector<uint32_t> cut;         // method 1: a stretch's tokens while its blocks are parsed again
    std::vector<uint32_t> pending;     // method 1: the last block, not yet written
    // Method 1, for measuring what the format's limits cost: how far back
    // matches reach (up to 32767; beyond the window the output does not
    // decode), and, when set, a record of every token and block written.
    uint32_t reach = window_size;
    struct Trace {
        std::vector<uint32_t> tokens;
        std::vector<size_t> block_ends;  // in tokens
    };
    Trace* written = nullptr;
};

void encode_optimal(SegmentEncoder& e, const uint8_t* base, uint32_t begin, uint32_t end, BitWriter& w);
void encode_lazy(SegmentEncoder& e, const uint8_t* base, uint32_t begin, uint32_t end, BitWriter& w);
void encode_greedy(SegmentEncoder& e, const uint8_t* base, uint32_t begin, uint32_t end, BitWriter& w);

// The optimal parser's least of cost[l] + length[l] for l from lo to hi and
// the first l that reaches it: by the vector form where the processor has
// one (SSE2, NEON), or (vector false) by the portable form alone.
uint32_t least_length_of(const uint32_t* cost, const uint32_t* length, unsigned lo, unsigned hi, unsigned* at,
                         bool vector);

static_assert(little_endian_host, "match lengths are counted on little-endian loads");

// How many bytes from `from` on agree at a and b, up to limit; eight at a
// time while the limit allows.
inline unsigned match_length(const uint8_t* a, const uint8_t* b, unsigned from, unsigned limit) {
    unsigned len = from;
    while (len + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (x != y) return len + static_cast<unsigned>(trailing_zeros64(x ^ y) >> 3);
        len += 8;
    }
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
