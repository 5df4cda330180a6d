// Replaying what the worker decoded ahead: the run takes a result for the
// entry it stands at and gives the sink, the progress indicator and the
// messages what decoding the entry itself would have given them.
#include "decode/replay.h"

#include "decode/ahead.h"
#include "decode/decode_context.h"
#include "decode/decode_end.h"
#include "decode/huffman.h"
#include "decode/output_sink.h"
#include "format/crc32.h"
#include "format/format.h"
#include "host/stream.h"

bool ahead_replay(DecodeContext& ctx) {
    if (!ctx.archive || ctx.from_memory) return false;
    int64_t entry_start = stream_tell(ctx.archive);
    const DecodedEntry* taken = ahead_take(entry_start, ctx);
    if (!taken) return false;

    // The same calls in the same order as decoding on this thread: the
    // progress step and the sink write of every full window, then the end
    // state, then the last part or the bad-data message.
    const DecodedEntry& d = *taken;
    report_memory(ctx);
    show_progress(ctx, 0);
    size_t written = 0;
    // Without its bytes (t: no sink) a result gives the steps and the end.
    bool bytes = d.keep_bytes;
    for (int32_t done : d.window_progress) {
        show_progress(ctx, done);
        if (bytes) sink_put(ctx, d.bytes.data() + written, window_size);
        written += window_size;
    }
    settle_decoded_entry(ctx, d.end, entry_start);
    if (d.bad_data) report_bad_data(ctx);
    else if (bytes && d.bytes.size() > written) sink_put(ctx, d.bytes.data() + written, d.bytes.size() - written);
    crc32_set_register(d.crc_register);
    ahead_release_taken();
    return true;
}
