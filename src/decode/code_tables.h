// Internals of the decoder of methods 1 to 3, open to the tests and the fuzz
// target: the table builder and the byte-at-a-time form of the decoder.
#pragma once

#include <cstdint>

constexpr int tree_nodes = 2 * 510 - 1;  // left and right hold 1019 entries each

extern uint16_t tree_left[tree_nodes];
extern uint16_t tree_right[tree_nodes];

// Builds a lookup table of 2^table_bits entries and its overflow tree from
// code lengths (canonical code, 16-bit code positions). False when the
// lengths do not form a proper code: the code space is not filled exactly
// (modulo 65536), a code overruns its table, a length is above 16, the tree
// needs more nodes than it holds, or a code's path runs through a symbol.
bool build_code_table(int symbol_count, const uint8_t* lengths, int table_bits, uint16_t* table,
                      int table_size);

// The same decoding as decode_huffman, taking every byte through the
// BitReader (bits_begin, fill_bits, get_bits). decode_huffman reads ahead in
// bulk and must agree with it in every output byte, every message and the
// remaining compressed size.
void decode_huffman_per_byte();

// The wait before the bad-data message of a garbled entry (host_sleep_seconds).
extern void (*bad_data_pause)(int seconds);
