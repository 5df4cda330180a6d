/*
 * Carries the end state of an entry's decoding back into its context and stream.
 */
#include "decode/decode_end.h"

#include <algorithm>
#include <cstdio>

#include "host/stream.h"

void settle_decoded_entry(DecodeContext& ctx, const DecodeEnd& end, int64_t entry_start) {
    // taken also counts zeros past the data: 100 left and 102 taken gives 0, not -2.
    int64_t left = static_cast<int64_t>(ctx.compressed_left) - end.taken;
    ctx.compressed_left = static_cast<int32_t>(std::max<int64_t>(0, left));
    if (ctx.archive && !ctx.from_memory)
        stream_seek(ctx.archive, entry_start + std::min(end.taken, end.fetched), SEEK_SET);
    if (end.garbled) ctx.cursor = end.cursor;
    ctx.bits = end.bits;
}
