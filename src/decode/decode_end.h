// Where an entry's decoding leaves the input: what the bulk input hands on
// so that the run stands exactly where the byte-at-a-time reader would.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode_context.h"

// Where the input stands at the end of an entry, as the byte-at-a-time
// reader would leave it.
struct DecodeEnd {
    int64_t taken = 0;    // bytes the reader has taken (data, then zeros past it)
    int64_t fetched = 0;  // bytes of them read from the file
    bool garbled = false;  // cursor is where the garble cursor stands (else it stays)
    size_t cursor = 0;
    BitReader bits{};
};
// Puts the context where decoding its entry from entry_start (its data's
// file offset) leaves it: the remaining compressed size, the archive
// stream's position, the garble cursor and the bit state.
void settle_decoded_entry(DecodeContext& ctx, const DecodeEnd& end, int64_t entry_start);
