#include "decode/output_sink.h"

#include <cstdio>
#include <cstring>

#include "common/records.h"
#include "decode/decode_context.h"
#include "format/crc32.h"
#include "frame/console.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "frame/ratio.h"
#include "host/host.h"
#include "host/stream.h"

namespace {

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

void put_out(DecodeContext& ctx, const uint8_t* bytes, size_t count) {
    if (behind.stream) {
        hand_behind(bytes, count);
        return;
    }
    // A device that fails a write is as full as a disk.
    if (stream_write(ctx.sink, bytes, count) != count) fatal_error(msg_disk_full);
}

}  // namespace

WritingBehind::WritingBehind(DecodeContext& ctx) {
    if (!ctx.sink || ctx.original_size < behind_from || !stream_behind_start(ctx.sink)) return;
    host_set_settle_hook(settle_behind);
    behind.stream = ctx.sink;
    behind.ctx = &ctx;
    behind.handed = 0;
    behind.first = behind.count = 0;
    behind.busy = false;
}

void WritingBehind::finish() {
    if (!behind.stream) return;
    settle_behind();
    Stream* s = behind.stream;
    behind.stream = nullptr;
    stream_behind_stop(s);
}

WritingBehind::~WritingBehind() {
    behind.stream = nullptr;
    behind.ctx = nullptr;
    behind.count = 0;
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
