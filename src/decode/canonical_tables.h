// The canonical tables of the format, and bringing a table whose build the
// bulk input left pending to what it stands for.
#pragma once

#include <cstdint>

#include "decode/decoder_state.h"

namespace decoder {

// What each code-length symbol means: a length (0 to 16), or a run of
// zeros (zero_run, long_run for the one of 20 + 9 bits).
constexpr unsigned zero_run = 0x20;
constexpr unsigned long_run = 0x40;
constexpr uint8_t meaning_of_length_symbol[length_symbols] = {
    0, zero_run, zero_run | long_run, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Brings aux_table to the table it stands for.
void build_pending_aux_table(DecoderState& st);
// Brings the canonical literal/length table to what it stands for.
void build_pending_literal_table(DecoderState& st);
// The fast table of a complete code-length code with no code longer than
// the table: its meaning << 8 | its bits, for each code's share of the
// table in canonical order, which is symbol order within a length.
void build_length_code(DecoderState& st);

}  // namespace decoder
