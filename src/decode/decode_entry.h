// The decoding driver: stored copy or decoder, into the output sink.
#pragma once

struct DecodeContext;

// Decodes the entry of the context into its sink, with the progress
// indicator, and moves the archive stream past what is left of its data;
// the CRC of the decoded bytes is then in the run-wide register.
void decode_entry(DecodeContext& ctx);
void copy_stored(DecodeContext& ctx);
