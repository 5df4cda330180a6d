// The encoder of methods 1 to 3: LZ77 within the 26624-byte window, blocks
// of literals, lengths and distances with optimal Huffman codes of at most 16
// bits. Method 1 compresses most, method 3 is fastest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> encode_method(const uint8_t* data, size_t size, int method);

// Scrambles data in place for an entry with the given garble modifier, the
// password repeating from its first character.
void garble_data(uint8_t* data, size_t size, uint8_t modifier, const char* password);
