// The decoding driver: the stored copy or the decoder of methods 1 to 3, the
// output sink with its text conversion, the progress indicator and the debug
// reports of time and memory.
#include "decode/decode_entry.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/records.h"
#include "decode/ahead.h"
#include "decode/decode_context.h"
#include "decode/garble.h"
#include "decode/huffman.h"
#include "decode/skip.h"
#include "format/crc32.h"
#include "frame/console.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "frame/ratio.h"
#include "frame/run.h"
#include "host/host.h"
#include "host/stream.h"

namespace {

constexpr size_t stored_buffer_size = 24576;
// Decoded bytes between two updates of the percentage.
constexpr int32_t progress_step = 20480;
constexpr const char* five_backspaces = "\b\b\b\b\b";
constexpr const char* ten_backspaces = "\b\b\b\b\b\b\b\b\b\b";

// Writing behind: the sink of an entry of behind_from bytes or more is
// written by the host's writer thread, where the host has one, while the
// entry is decoded (host/stream.h). The run sees its writes only through
// what they lead to, so everything it shows must stand where it would
// stand in line:
// - a progress step is kept until the writer has written every byte handed
//   over before it (written in line, they would all have been written when
//   the step was shown), then shown;
// - a failed write call is taken here, on the run's thread, with the steps
//   before it shown first and none after it: the dialogue and its retries,
//   or the full disk, come where the write was due;
// - anything else the user sees or answers (a message, a question, a fatal
//   error, a break) waits for every write in flight first, through the
//   settle hook the host calls.
constexpr uint32_t behind_from = 1u << 20;
constexpr size_t max_kept_steps = 64;

struct KeptStep {
    uint64_t after;  // bytes handed over before the step
    int32_t done;
};

struct Behind {
    Stream* stream = nullptr;  // the sink while it is written behind
    DecodeContext* ctx = nullptr;  // the entry's, for the progress steps kept
    uint64_t handed = 0;
    KeptStep steps[max_kept_steps];
    size_t first = 0;
    size_t count = 0;
    bool busy = false;  // showing kept steps or taking a failure: no settling
};
Behind behind;

struct Busy {
    bool was = behind.busy;
    Busy() { behind.busy = true; }
    ~Busy() { behind.busy = was; }
};

void print_progress(DecodeContext& ctx, int32_t done);

// Shows the kept steps that stand before the first `written` bytes.
void show_kept_steps(uint64_t written) {
    if (behind.count == 0 || behind.steps[behind.first].after > written) return;
    Busy busy;
    while (behind.count > 0 && behind.steps[behind.first].after <= written) {
        int32_t done = behind.steps[behind.first].done;
        behind.first = (behind.first + 1) % max_kept_steps;
        --behind.count;
        print_progress(*behind.ctx, done);
    }
}

// A write that failed behind the run: the steps before it, then the
// failed call as host_write takes it; returns when the writer goes on.
void take_failure(BehindStatus status) {
    Busy busy;
    show_kept_steps(stream_behind_done(behind.stream));
    if (status == BehindStatus::failed_call && stream_behind_resolve(behind.stream) == BehindStatus::ok) return;
    behind.count = 0;
    fatal_error(msg_disk_full);
}

// Waits for every write in flight and takes its outcome; the settle hook.
void settle_behind() {
    if (!behind.stream || behind.busy) return;
    Busy busy;
    for (;;) {
        BehindStatus status = stream_behind_settle(behind.stream);
        if (status == BehindStatus::ok) break;
        take_failure(status);
    }
    show_kept_steps(UINT64_MAX);
}

void hand_behind(const uint8_t* bytes, size_t count) {
    for (size_t at = 0; at < count;) {
        size_t n = count - at < behind_put_most ? count - at : behind_put_most;
        BehindStatus status = stream_behind_put(behind.stream, bytes + at, n);
        if (status != BehindStatus::ok) {
            take_failure(status);
            continue;
        }
        at += n;
        behind.handed += n;
    }
    show_kept_steps(stream_behind_done(behind.stream));
}

void keep_step(int32_t done) {
    if (behind.count == max_kept_steps) settle_behind();
    behind.steps[(behind.first + behind.count) % max_kept_steps] = {behind.handed, done};
    ++behind.count;
    show_kept_steps(stream_behind_done(behind.stream));
}

// The writes of a large entry go behind for the time of its decoding; an
// end by an exception (a test's end of the run) just lets go of the stream,
// which stream_close stops.
struct WritingBehind {
    explicit WritingBehind(DecodeContext& ctx) {
        if (!ctx.sink || ctx.original_size < behind_from || !stream_behind_start(ctx.sink)) return;
        host_set_settle_hook(settle_behind);
        behind.stream = ctx.sink;
        behind.ctx = &ctx;
        behind.handed = 0;
        behind.first = behind.count = 0;
        behind.busy = false;
    }
    // Everything written, the stream in line again, as after the same
    // writes in line.
    void finish() {
        if (!behind.stream) return;
        settle_behind();
        Stream* s = behind.stream;
        behind.stream = nullptr;
        stream_behind_stop(s);
    }
    ~WritingBehind() {
        behind.stream = nullptr;
        behind.ctx = nullptr;
        behind.count = 0;
    }
};

void put_out(DecodeContext& ctx, const uint8_t* bytes, size_t count) {
    if (behind.stream) {
        hand_behind(bytes, count);
        return;
    }
    // A device that fails a write is as full as a disk.
    if (stream_write(ctx.sink, bytes, count) != count) fatal_error(msg_disk_full);
}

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
        if (ctx.method == 0) copy_stored(ctx);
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

void sink_write(DecodeContext& ctx, const uint8_t* bytes, size_t count) {
    crc32_update(bytes, count);
    sink_put(ctx, bytes, count);
}

void sink_put(DecodeContext& ctx, const uint8_t* bytes, size_t count) {
    if (!ctx.sink) return;
    if (ctx.strip_bit_8) {
        // Text from other systems: the eighth bit is cleared on the way out;
        // the CRC above covers the bytes as decoded. Every byte must reach
        // the file, a character device included.
        uint8_t converted[4096];
        while (count > 0) {
            size_t n = count < sizeof converted ? count : sizeof converted;
            for (size_t i = 0; i < n; ++i) converted[i] = static_cast<uint8_t>(bytes[i] & 0x7F);
            put_out(ctx, converted, n);
            bytes += n;
            count -= n;
        }
        return;
    }
    put_out(ctx, bytes, count);
}

void show_progress(DecodeContext& ctx, int32_t done) {
    // Lets a pending Ctrl-Break act, as the console's input-status poll
    // does; the indicator does not need the keyboard's state, so this costs
    // no system call. (Acting on it settles the writes behind first.)
    if (host_break_pending()) host_act_on_break();
    if (behind.stream) {
        keep_step(done);
        return;
    }
    print_progress(ctx, done);
}

namespace {

void print_progress(DecodeContext& ctx, int32_t done) {
    int mode = ctx.progress_mode;
    if (mode != 0 && mode != 2) return;
    if (done == 0) ctx.progress_last = -2000000;
    if (ctx.progress_total < 0) {
        if (done == 0) msg_printf("          %s", ten_backspaces);
        msg_printf("%10ld%s", static_cast<long>(done), ten_backspaces);
        host_console_show();
        return;
    }
    if (mode != 0) return;
    if (done == 0) {
        msg_write("     \b\b\b\b\b   0%\b\b\b\b\b");
        return;
    }
    if (static_cast<int64_t>(done) < static_cast<int64_t>(ctx.progress_last) + progress_step) return;
    ctx.progress_last = done;
    int percent = static_cast<int>(ratio_permille(done, ctx.progress_total) / 10);
    msg_printf("%4d%%%s", percent, five_backspaces);
    // The steps of an entry that takes a while are shown as they come; the
    // last one is followed by the entry's result at once.
    if (done < ctx.progress_total && ctx.progress_total >= progress_step) host_console_show();
}

}  // namespace

void report_memory(const DecodeContext& ctx) {
    if (!ctx.report_memory) return;
    uint64_t free_bytes = host_free_memory();
    unsigned near_free = free_bytes > 0xFFFF ? 0xFFFFu : static_cast<unsigned>(free_bytes);
    unsigned long far_free = free_bytes > 0x7FFFFFFF ? 0x7FFFFFFFul : static_cast<unsigned long>(free_bytes);
    msg_printf("(near=%5u, far=%6lu) ", near_free, far_free);
}
