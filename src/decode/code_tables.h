// Internals of the decoder of methods 1 to 3, open to the tests and the fuzz
// target: the table builder and the byte-at-a-time form of the decoder.
#pragma once

#include <cstdint>

constexpr int tree_nodes = 2 * 510 - 1;  // left and right hold 1019 entries each

// The children of the tree nodes that continue codes longer than their
// table; shared by the three alphabets of a block (node numbers start at the
// alphabet's size, so the ranges in use at one time never meet).
struct CodeTree {
    uint16_t left[tree_nodes];
    uint16_t right[tree_nodes];
};

// Builds a lookup table of 2^table_bits entries and its overflow tree from
// code lengths (canonical code, 16-bit code positions). False when the
// lengths do not form a proper code: the code space is not filled exactly
// (modulo 65536), a code overruns its table, a length is above 16, the tree
// needs more nodes than it holds, or a code's path runs through a symbol.
bool build_code_table(CodeTree& tree, int symbol_count, const uint8_t* lengths, int table_bits, uint16_t* table,
                      int table_size);
// The same with a tree of its own.
bool build_code_table(int symbol_count, const uint8_t* lengths, int table_bits, uint16_t* table, int table_size);

// The same decoding as decode_huffman, taking every byte through the
// BitReader (bits_begin, fill_bits, get_bits) and every symbol through the
// canonical tables. decode_huffman reads ahead in bulk and decodes with its
// fast tables; it must agree with this form in every output byte, every
// message, the remaining compressed size, the stream position, the garble
// cursor and the bit state.
struct DecodeContext;
void decode_huffman_per_byte(DecodeContext& ctx);
