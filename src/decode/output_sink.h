// The output sink: where decoded bytes go (the CRC, the text conversion,
// the file, written behind decoding for a large entry), and the progress
// indicator with the debug report of memory.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecodeContext;

// The writes of a large entry go behind for the time of its decoding (where
// the host has a writer), from making one of these to finish(); an end by an
// exception (a test's end of the run) just lets go of the stream, which
// stream_close stops.
struct WritingBehind {
    explicit WritingBehind(DecodeContext& ctx);
    // Everything written, the stream in line again, as after the same
    // writes in line.
    void finish();
    ~WritingBehind();
    WritingBehind(const WritingBehind&) = delete;
    WritingBehind& operator=(const WritingBehind&) = delete;
};

void sink_write(DecodeContext& ctx, const uint8_t* bytes, size_t count);
// The same without the CRC: bytes whose CRC is already in the register.
void sink_put(DecodeContext& ctx, const uint8_t* bytes, size_t count);
void show_progress(DecodeContext& ctx, int32_t done);
void report_memory(const DecodeContext& ctx);
// Decoded bytes between two updates of the percentage: an entry of at least
// this size shows its line before it is decoded.
constexpr int32_t progress_step = 20480;
