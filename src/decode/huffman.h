// The decoder of methods 1 to 3: LZ77 over a 26624-byte window, literals,
// lengths and distances coded with static Huffman codes sent per block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/decode_end.h"
#include "format/format.h"

struct DecodeContext;

// Decodes the context's entry from its archive stream into its sink.
void decode_huffman(DecodeContext& ctx);

// The message of an entry whose data is not a valid stream, after the
// pause of a garbled one.
void report_bad_data(const DecodeContext& ctx);

// What decoding into memory gave, in the order the run would have seen it:
// the progress step before each full window, the decoded bytes, whether
// the data ended as bad data (the bytes after the last full window are then
// not in bytes), the CRC register over the bytes, and the end state.
struct DecodedEntry {
    bool keep_bytes = true;  // set by the caller: false when only the CRC and the end are wanted (t)
    std::vector<uint8_t> bytes;
    std::vector<int32_t> window_progress;
    bool bad_data = false;
    uint32_t crc_register = 0;
    DecodeEnd end;
};
// The decoder's memory for entries decoded into memory, kept from one entry
// to the next: a window line for the largest entry and the decoder state.
struct DecodeScratch {
    uint8_t* window = nullptr;
    void* state = nullptr;
    DecodeScratch() = default;
    DecodeScratch(const DecodeScratch&) = delete;
    DecodeScratch& operator=(const DecodeScratch&) = delete;
    ~DecodeScratch();
    bool make();  // false when the memory cannot be had
};
// Decodes an entry from memory (a context with from_memory set: the bytes
// that the archive file holds of it, fewer than its compressed size only
// where the file ends early), touching no run-wide record: safe on a thread
// of its own while the run goes on.
void decode_huffman_into(DecodeContext& ctx, DecodeScratch& scratch, DecodedEntry& out);
