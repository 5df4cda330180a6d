// The decoder of methods 1 to 3: LZ77 over a 26624-byte window, literals,
// lengths and distances coded with static Huffman codes sent per block.
#pragma once

#include "format/format.h"

void decode_huffman();
