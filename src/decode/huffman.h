// The decoder of methods 1 to 3: LZ77 over a 26624-byte window, literals,
// lengths and distances coded with static Huffman codes sent per block.
#pragma once

#include <cstdint>

constexpr int window_size = 26624;
constexpr int literal_symbols = 510;   // 0..255 literals, 256..509 lengths 3..256
constexpr int distance_symbols = 17;
constexpr int length_symbols = 19;     // the code-length alphabet

void decode_huffman();
