// The decoder's two bit inputs, with the same meaning: the byte-at-a-time
// BitReader (the reference) and a bulk input that keeps a 64-bit bit buffer
// over a staging buffer filled from the archive stream or from memory
// (ungarbled, zeros past the compressed size, 0xFF past the end of the
// file). At the end the bulk input settles the byte count, the stream
// position, the garble cursor and the bit state exactly as the BitReader
// would have left them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>

#include "decode/bit_reader.h"
#include "decode/decode_context.h"
#include "decode/decode_end.h"
#include "format/bits.h"

namespace decoder {

// The byte-at-a-time input.
struct PerByteInput {
    static constexpr bool bulk = false;
    DecodeContext& ctx;
    void begin() { bits_begin(ctx); }
    void ensure() {}
    void top_up() {}
    unsigned peek16() const { return ctx.bits.bit_buffer; }
    void consume(int n) { fill_bits(ctx, n); }
    int64_t missing() const { return ctx.bits.missing; }
    void finish() {}
};

// The bulk input.
constexpr size_t stage_size = 16384;
constexpr size_t pad_step = 64;

struct BulkInput {
    static constexpr bool bulk = true;
    uint64_t acc = 0;  // the next bits, most significant first
    int nbits = 0;     // how many of them are valid
    const uint8_t* p = nullptr;    // next byte to move into acc
    const uint8_t* end = nullptr;  // end of the staged bytes
    int64_t stage_base = 0;  // entry byte index of stage[0]
    int64_t staged = 0;      // entry bytes staged so far
    int64_t fetched = 0;     // bytes read from the archive stream
    int64_t limit = 0;       // the compressed size at the start
    int64_t entry_start = 0;
    bool at_end = false;
    bool garbled = false;
    const char* password = "";
    size_t password_length = 0;
    size_t cursor_start = 0;
    size_t cursor = 0;
    uint8_t modifier = 0;
    // The data comes from the archive stream, or from memory (source_left
    // bytes at source, then the end of the file).
    bool from_memory = false;
    Stream* archive = nullptr;
    const uint8_t* source = nullptr;
    size_t source_left = 0;
    DecodeContext* ctx = nullptr;  // where the entry comes from and the end state goes
    uint8_t stage[stage_size + 16];

    explicit BulkInput(DecodeContext& context) : ctx(&context) {}

    // The source's next bytes, and taking n of them.
    size_t peek_source(const unsigned char** data);
    void consume_source(size_t n);

    // Moves the bytes not yet taken to the front and stages more.
    void restage();

    // At least 56 valid bits after it; needs 8 staged bytes at p.
    void refill_from_stage() {
        uint64_t w;
        std::memcpy(&w, p, 8);
        w = byte_swap64(w);
        acc |= w >> nbits;
        p += (63 - nbits) >> 3;
        nbits |= 56;
    }
    void refill() {
        if (end - p < 8) restage();
        refill_from_stage();
    }

    // Starts the context's entry: an empty bit buffer, then the first bits.
    void begin();
    void ensure() {
        if (nbits < 48) refill();
    }
    unsigned peek16() const { return static_cast<unsigned>(acc >> 48); }
    void consume(int n) {
        acc <<= n;
        nbits -= n;
    }
    int64_t used_bits() const { return (stage_base + (p - stage)) * 8 - nbits; }
    // Bytes the byte-at-a-time reader would have taken so far.
    int64_t taken() const { return (used_bits() + 16 + 7) / 8; }
    int64_t missing() const { return std::max<int64_t>(0, taken() - fetched); }

    // Where the byte-at-a-time reader would stand, and leaving everything
    // so (the run's records and stream).
    DecodeEnd end_state();
    void finish();
};

// The bulk input's bit buffer and staging pointers held in locals, for a
// loop that stores bytes: a byte store may alias the input's members, which
// would keep them in memory. sync() hands them back.
struct HeldBits {
    BulkInput& in;
    uint64_t acc;
    int nbits;
    const uint8_t* p;
    const uint8_t* end;
    explicit HeldBits(BulkInput& b) : in(b), acc(b.acc), nbits(b.nbits), p(b.p), end(b.end) {}
    // At least 56 valid bits after it, without a branch on how many there
    // are: the bytes at p go in below the valid bits (over the same bits
    // where a part of them is in already).
    void top_up() {
        if (end - p < 8) {
            in.p = p;
            in.restage();
            p = in.p;
            end = in.end;
        }
        uint64_t w;
        std::memcpy(&w, p, 8);
        acc |= byte_swap64(w) >> nbits;
        p += (63 - nbits) >> 3;
        nbits |= 56;
    }
    unsigned peek16() const { return static_cast<unsigned>(acc >> 48); }
    void consume(int n) {
        acc <<= n;
        nbits -= n;
    }
    void sync() {
        in.acc = acc;
        in.nbits = nbits;
        in.p = p;
    }
};

}  // namespace decoder
