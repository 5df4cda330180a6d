// The decoder of methods 1 to 3: the driver.
//
// The stream is a sequence of blocks: a 16-bit symbol count, the code of the
// code-length alphabet, the literal/length code, the distance code, then the
// symbols. There is no end mark: decoding stops when the entry's original
// size has been produced.
//
// Every code is kept in two forms, both in the DecoderState
// (decoder_state.h):
//  - the canonical table of the format (canonical_tables.cpp): lookup by the
//    top 12 (literal/length) or 8 (small alphabets) bits of the 16-bit bit
//    window, codes longer than the table continued in a binary tree walked
//    bit by bit. It stands for every code; it defines what lengths that do
//    not form a complete code decode to (a code that fills its space only
//    modulo 65536, or no code at all, which leaves the previous table
//    standing). The bulk input builds it only where it is read or a later
//    code builds on it.
//  - for complete codes, fast tables (fast_tables.cpp): a main table with
//    sub-tables for longer codes, each entry carrying what the symbol means
//    and the whole number of bits it takes (distance extra bits included).
//
// Two bit inputs with the same meaning (bit_inputs.h): the byte-at-a-time
// BitReader, which walks the canonical tables (the reference), and a bulk
// input that runs the fast tables, mostly in the fast loop (fast_loop.cpp),
// and symbol by symbol elsewhere (one_symbol.h). The block header is read
// by either (block_header.h). This file runs an entry: the window line, the
// blocks, the full windows handed on, and the end state.
#include "decode/huffman.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "decode/bit_inputs.h"
#include "decode/bit_reader.h"
#include "decode/block_header.h"
#include "decode/code_tables.h"
#include "decode/decode_context.h"
#include "decode/decoder_state.h"
#include "decode/fast_loop.h"
#include "decode/one_symbol.h"
#include "decode/output_sink.h"
#include "decode/window_line.h"
#include "format/crc32.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "host/host.h"
#include "host/stream.h"

void report_bad_data(const DecodeContext& ctx) {
    if (ctx.garbled) {
        if (ctx.pause) ctx.pause(5);
        msg_printf("Bad file data or bad password, ");
    } else {
        msg_printf("Bad file data, ");
    }
}

using namespace decoder;

namespace {

// A valid stream never looks further than two bytes past its data; a
// decoder that has taken more than this many bytes that are not data (past
// the compressed size or the end of the file) is decoding noise.
constexpr int64_t overrun_limit = 8;

// The decoder state of an entry's start: empty canonical tables and tree.
// The byte-at-a-time input, the reference, takes it zero-filled for every
// entry. The bulk input keeps one (zero-filled when made) for the whole run,
// one per thread, and clears only what the entry can read before writing:
// the tables stand for zeros until they are built, and the tree's nodes are
// cleared as they are made, but for the few a walk can reach unmade.
void restart_kept_state(DecoderState* st) {
    st->literal_table = LiteralTable::zeros;
    st->aux_table_zeros = true;
    st->aux_pending = 0;
    for (int j = first_foreign_node; j < first_foreign_node + foreign_nodes; ++j)
        st->tree.left[j] = st->tree.right[j] = 0;
}

template <class In>
DecoderState* begin_state() {
    if constexpr (!In::bulk) {
        auto* st = static_cast<DecoderState*>(alloc_far(sizeof(DecoderState), true));
        st->literal_table = LiteralTable::built;
        st->aux_table_zeros = false;
        st->aux_pending = 0;
        return st;
    } else {
        thread_local std::unique_ptr<DecoderState, ReleaseMemory> kept;
        if (!kept) kept.reset(static_cast<DecoderState*>(alloc_far(sizeof(DecoderState), true)));
        DecoderState* st = kept.get();
        restart_kept_state(st);
        return st;
    }
}

// Where decoding takes its memory and sends what it gives: the run's sink,
// messages and progress; or, for the worker that decodes ahead (scratch
// set), memory of its own and a record of what the run would have been
// given, in order, touching nothing of the run (it prints nothing and asks
// nothing). One type for both keeps one copy of the decoding loop.
struct Target {
    DecodeContext& ctx;
    DecodeScratch* scratch = nullptr;
    DecodedEntry* out = nullptr;

    // The run's window line is written before it is read: no zero fill.
    uint8_t* window(size_t bytes) {
        return scratch ? scratch->window : static_cast<uint8_t*>(alloc_near(bytes, false));
    }
    template <class In>
    DecoderState* state() {
        if (!scratch) return begin_state<In>();
        auto* st = static_cast<DecoderState*>(scratch->state);
        restart_kept_state(st);
        return st;
    }
    template <class In>
    void release(uint8_t* window, DecoderState* st) {
        if (scratch) return;
        release_memory(window);
        if constexpr (!In::bulk) release_memory(st);
    }
    void started() {
        if (scratch) return;
        report_memory(ctx);
        show_progress(ctx, 0);
    }
    // Every full window is announced by its progress step; only the last
    // write of an entry is shorter.
    void progress(int32_t done) {
        if (scratch) out->window_progress.push_back(done);
        else show_progress(ctx, done);
    }
    template <class In>
    void settle(In& in) {
        if constexpr (In::bulk) {
            if (scratch) {
                out->end = in.end_state();
                return;
            }
        }
        in.finish();
    }
    void write(const uint8_t* bytes, size_t count) {
        if (!scratch) {
            sink_write(ctx, bytes, count);
            return;
        }
        if (out->keep_bytes) out->bytes.insert(out->bytes.end(), bytes, bytes + count);
        out->crc_register = crc32_continue(out->crc_register, bytes, count);
    }
    void bad_data() {
        if (scratch) out->bad_data = true;
        else report_bad_data(ctx);
    }
};

template <class In>
void decode_with(In& in, Target& target, uint32_t original) {
    const size_t windows = windows_for(original);
    auto* window = target.window((windows + 1) * window_size + line_slack);
    DecoderState* st = target.template state<In>();
    st->block_left = 0;
    st->fast_ready = false;
    in.begin();
    target.started();

    Output o{window};
    o.line_end = (windows + 1) * window_size;
    int32_t remaining = static_cast<int32_t>(original);
    Step step = Step::go_on;
    while (remaining > 0 && step == Step::go_on) {
        if (st->block_left == 0) {
            if (in.missing() > overrun_limit || !read_block_header(in, *st)) {
                step = Step::bad_data;
                break;
            }
        }
        if constexpr (In::bulk) {
            // The end of an entry, its last step_output bytes, goes
            // symbol by symbol without entering the fast loop each time.
            if (st->fast_ready && st->block_left > 0 && remaining > step_output) {
                if (in.end - in.p < 40) in.restage();
                step = o.history_full ? fast_loop<true>(in, *st, o, remaining)
                                      : fast_loop<false>(in, *st, o, remaining);
                if (step != Step::go_on || remaining <= 0) break;
            }
        }
        if (st->block_left > 0 && o.pos < o.flush_at) step = one_symbol(in, *st, o, remaining);
        if (o.pos >= o.flush_at && step == Step::go_on) {
            if (in.missing() > overrun_limit) {
                step = Step::bad_data;
                break;
            }
            target.progress(static_cast<int32_t>(original - static_cast<uint32_t>(remaining)));
            target.write(window + o.flush_at - window_size, window_size);
            o.history_full = true;
            if (o.flush_at == o.line_end) {
                // The last window of the line becomes the history at its front.
                size_t from = o.flush_at - window_size;
                std::memmove(window, window + from, o.pos - from);
                o.pos -= from;
                o.flush_at = 2 * window_size;
            } else {
                o.flush_at += window_size;
            }
        }
    }
    target.settle(in);
    // On bad data the bytes since the last full window are dropped.
    size_t window_start = o.flush_at - window_size;
    if (step == Step::bad_data) target.bad_data();
    else if (o.pos > window_start) target.write(window + window_start, o.pos - window_start);
    target.template release<In>(window, st);
}

}  // namespace

void decode_huffman(DecodeContext& ctx) {
    BulkInput in(ctx);
    Target target{ctx};
    decode_with(in, target, ctx.original_size);
}

void decode_huffman_per_byte(DecodeContext& ctx) {
    PerByteInput in{ctx};
    Target target{ctx};
    decode_with(in, target, ctx.original_size);
}

DecodeScratch::~DecodeScratch() {
    std::free(window);
    std::free(state);
}

bool DecodeScratch::make() {
    if (!window) window = static_cast<uint8_t*>(std::malloc((windows_in_line + 1) * window_size + line_slack));
    if (!state) state = std::calloc(1, sizeof(DecoderState));  // kept as the bulk input keeps its own
    return window && state;
}

void decode_huffman_into(DecodeContext& ctx, DecodeScratch& scratch, DecodedEntry& out) {
    out.bytes.clear();
    if (out.keep_bytes) out.bytes.reserve(ctx.original_size);
    out.window_progress.clear();
    out.bad_data = false;
    out.crc_register = crc32_start_register;
    BulkInput in(ctx);
    Target target{ctx, &scratch, &out};
    decode_with(in, target, ctx.original_size);
}
