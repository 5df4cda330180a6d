// The decoder's state for one entry: both forms of every code of the block
// (the canonical tables of the format and the fast tables), the tree behind
// the canonical tables, and what the bulk input leaves pending.
#pragma once

#include <cstdint>

#include "decode/code_tables.h"
#include "format/format.h"

namespace decoder {

constexpr int literal_table_bits = 12;
constexpr int aux_table_bits = 8;
constexpr int literal_table_size = 1 << literal_table_bits;
constexpr int aux_table_size = 1 << aux_table_bits;
constexpr unsigned no_symbol = 0xFFFF;

// Fast table entries, literal/length (64 bits):
//   bits 0-5    bits the entry takes; 0 for a pointer
//   bits 8-11   pointer: sub-table index bits
//   bit 13      sub-table pointer; bits 16-31 the sub-table's first entry
//   bits 16-23  otherwise the match length - 1: 0 for a literal, 2 to 255
//   bit 14      literal; bits 24-31 the byte, bits 32-63 the number 16, so
//               that a literal reads as a match 16 + its code bits back
//               (which the loop that copies literals as matches relies on)
//   bit 15      a match whose distance comes with it: a length code and the
//               distance code after it both fit in the main table's bits.
//               Bits 0-5 count both codes and the extra bits, bits 32-63 are
//               an offset as in a distance entry, for all those bits read
//               as one number.
// Distance entries (64 bits): the low half as above, bits 0-5 counting the
// code and its extra bits, bits 8-12 the code's length; the high half a
// 32-bit offset that, added to those bits read as one number (code bits,
// then extra bits), gives the distance value + 1: 2^(symbol-1) + extra + 1,
// minus the code shifted above the extra bits. So one shift and one add
// give the distance.
constexpr uint32_t entry_subtable = 1u << 13;
constexpr uint32_t entry_literal = 1u << 14;
constexpr uint32_t entry_with_distance = 1u << 15;
constexpr int fast_literal_bits = 11;
constexpr int fast_distance_bits = 8;
// Room for the main table and every sub-table a complete code can need: a
// sub-table of 2^s entries holds at least s + 1 codes, so no code needs more
// than 2^5 / 6 entries (literal/length) or 2^8 / 9 (distance).
constexpr int fast_literal_size = (1 << fast_literal_bits) + literal_symbols * 32 / 6 + 32;
constexpr int fast_distance_size = (1 << fast_distance_bits) + distance_symbols * 256 / 9 + 256;

// How many codes of each length 1 to 16 lengths (0 to 16) hold; index 0
// is left at 0.
struct LengthCounts {
    uint16_t per_length[17] = {};
};

// What the canonical literal/length table holds. The bulk input builds it
// only when it is read: for a code that is not complete (which decodes
// through what the table held before) or a block that cannot run the fast
// tables. Until then it stands for the table of an entry's start (all
// zeros), of a complete code whose lengths are kept, or of the one-symbol
// form; none of these owes anything to what the table held before.
enum class LiteralTable : uint8_t { built, zeros, pending_code, pending_single };

struct DecoderState {
    uint8_t symbol_lengths[literal_symbols];
    uint8_t aux_lengths[length_symbols];
    uint16_t symbol_table[literal_table_size];
    uint16_t aux_table[aux_table_size];
    CodeTree tree;
    uint32_t block_left;
    bool fast_ready;  // both codes of the block are complete: fast tables hold them
    // aux_table stands for all zeros, the table of an entry's start, until
    // the entry's first small code is built.
    bool aux_table_zeros;
    // The bulk input leaves a small alphabet's canonical table unbuilt
    // where its code is complete with no code longer than the table (it
    // then fills the table whole and makes no tree nodes) and the fast
    // tables serve it: aux_table then stands for the table of the first
    // aux_pending lengths of pending_aux (0: none pending). It is built when
    // read, or when a code that is not complete builds on it.
    int aux_pending;
    uint8_t pending_aux[length_symbols];
    // The code-length code's fast table while its canonical table is
    // pending: what its symbol means << 8 | its bits, by the next 8 bits.
    uint16_t length_code[aux_table_size];
    LiteralTable literal_table;
    uint16_t pending_single;      // the symbol of a pending one-symbol form
    LengthCounts literal_counts;  // of symbol_lengths
    LengthCounts aux_counts;      // of aux_lengths, but for the one-symbol form
    // The literal/length symbols of each code length in symbol order, as
    // read (those of length 0 only where read one by one).
    uint16_t symbols_by_length[17][512];  // a power of two apart: one shift finds a list
    uint8_t pending_lengths[literal_symbols];
    uint64_t fast_literal[fast_literal_size];
    uint64_t fast_distance[fast_distance_size];
};

// The tree nodes that a walk can reach without the entry having made them:
// a code-length symbol of 17 or 18 left in the small alphabets' table reads
// as a node of the distance alphabet. Every other node a walk reaches is
// made (and cleared) by a table build of the same entry, for the tables
// start the entry empty.
constexpr int first_foreign_node = distance_symbols;
constexpr int foreign_nodes = length_symbols - distance_symbols;

// Walks the tree from node j with the bits of the 16-bit window from
// first_bit downward; bits below bit 0 count as 0. A walk longer than the
// tree has nodes runs in a circle (tables left from another alphabet):
// no_symbol, bad data.
inline unsigned walk_tree(const CodeTree& tree, unsigned j, unsigned alphabet, unsigned window, int first_bit) {
    int bit = first_bit;
    for (int steps = 0; j >= alphabet; ++steps) {
        if (steps >= tree_nodes || j >= static_cast<unsigned>(tree_nodes)) return no_symbol;
        unsigned b = bit >= 0 ? (window >> bit) & 1u : 0u;
        --bit;
        j = b ? tree.right[j] : tree.left[j];
    }
    return j;
}

}  // namespace decoder
