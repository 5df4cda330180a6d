// Bit input over an entry's compressed data, most significant bit first.
//
// Every byte taken counts down the context's compressed_left; once it would
// go below zero the value 0 is taken instead (without reading), a read at
// the end of the file gives 0xFF, and a garbled entry ungarbles every value
// taken, zeros included. bit_buffer always holds the 16 bits after the last
// bit used, so the reader has taken ceil((bits used + 16) / 8) bytes.
#pragma once

#include "decode/decode_context.h"

void bits_begin(DecodeContext& ctx);
void fill_bits(DecodeContext& ctx, int n);     // 0 <= n <= 16
unsigned get_bits(DecodeContext& ctx, int n);  // 0 <= n <= 16
