// The decoding driver: the stored copy or the decoder of methods 1 to 3 into
// the output sink, and the debug report of time.
#include "decode/decode_entry.h"

#include <cstdio>

#include "common/records.h"
#include "decode/decode_context.h"
#include "decode/garble.h"
#include "decode/huffman.h"
#include "decode/output_sink.h"
#include "decode/replay.h"
#include "decode/skip.h"
#include "format/crc32.h"
#include "format/methods.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "frame/run.h"
#include "host/host.h"
#include "host/stream.h"

namespace {

constexpr size_t stored_buffer_size = 24576;

// Moves the archive stream past what is left of the entry's data.
void skip_rest(const DecodeContext& ctx) { skip_data(ctx.archive, ctx.compressed_left); }

}  // namespace

void decode_entry(DecodeContext& ctx) {
    ctx.progress_total = static_cast<int32_t>(ctx.original_size);
    crc32_reset();
    // An entry that takes a while shows its announcement before decoding;
    // a small one is done before the line could be read.
    if (ctx.progress_total < 0 || ctx.progress_total >= progress_step) host_console_show();
    bool timed = ctx.report_ticks;
    uint32_t started = timed ? ticks_now() : 0;
    if (ctx.has_data) {
        WritingBehind writing(ctx);
        if (ctx.method == method_number(Method::stored)) copy_stored(ctx);
        else if (!ahead_replay(ctx)) decode_huffman(ctx);
        writing.finish();
    }
    show_progress(ctx, ctx.progress_total);
    skip_rest(ctx);
    if (timed) msg_printf("%6ld ticks, ", static_cast<long>(static_cast<int32_t>(ticks_now() - started)));
}

void copy_stored(DecodeContext& ctx) {
    // Every byte of the buffer is read into before it is used: no zero fill.
    ScopedMemory<uint8_t> memory(static_cast<uint8_t*>(alloc_near(stored_buffer_size, false)));
    uint8_t* buffer = memory.get();
    report_memory(ctx);
    int32_t done = 0;
    show_progress(ctx, 0);
    // The first read ends on a 4096-byte boundary of the archive file, so
    // that every later read starts on one.
    int64_t here = stream_tell(ctx.archive);
    int32_t chunk = static_cast<int32_t>(4096 - (here % 4096));
    if (ctx.compressed_left < chunk) chunk = ctx.compressed_left;
    while (ctx.compressed_left > 0) {
        if (stream_read(ctx.archive, buffer, static_cast<size_t>(chunk)) != static_cast<size_t>(chunk))
            fatal_error(msg_read_error);
        if (ctx.garbled) ungarble_buffer(ctx, buffer, static_cast<size_t>(chunk));
        done += chunk;
        show_progress(ctx, done);
        ctx.compressed_left -= chunk;
        sink_write(ctx, buffer, static_cast<size_t>(chunk));
        chunk = ctx.compressed_left < static_cast<int32_t>(stored_buffer_size)
                    ? ctx.compressed_left
                    : static_cast<int32_t>(stored_buffer_size);
    }
}
