// The decoding driver: stored copy or decoder, the output sink, progress.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecodeContext;

// Decodes the entry of the context into its sink, with the progress
// indicator, and moves the archive stream past what is left of its data;
// the CRC of the decoded bytes is then in the run-wide register.
void decode_entry(DecodeContext& ctx);
void copy_stored(DecodeContext& ctx);
void sink_write(DecodeContext& ctx, const uint8_t* bytes, size_t count);
// The same without the CRC: bytes whose CRC is already in the register.
void sink_put(DecodeContext& ctx, const uint8_t* bytes, size_t count);
void show_progress(DecodeContext& ctx, int32_t done);
void report_memory(const DecodeContext& ctx);
