#include "decode/bit_reader.h"

#include "decode/decode_context.h"
#include "decode/garble.h"
#include "host/stream.h"

namespace {

// Takes the next byte of the entry's data: past the compressed size the value
// is 0 without a read, at the end of the file 0xFF; a garbled entry
// ungarbles every value taken.
uint8_t take_byte(DecodeContext& ctx) {
    uint8_t value = 0;
    if (--ctx.compressed_left < 0) {
        ctx.compressed_left = 0;
        ++ctx.bits.missing;
    } else {
        int c = ctx.archive ? stream_getc(ctx.archive) : -1;
        value = c < 0 ? 0xFF : static_cast<uint8_t>(c);
        if (c < 0) ++ctx.bits.missing;
    }
    if (ctx.garbled) value = ungarble_byte(ctx, value);
    return value;
}

}  // namespace

void bits_begin(DecodeContext& ctx) {
    ctx.bits = BitReader{};
    fill_bits(ctx, 16);
}

void fill_bits(DecodeContext& ctx, int n) {
    BitReader& b = ctx.bits;
    if (n <= 0) return;
    if (n <= b.pending_count) {
        b.bit_buffer = static_cast<uint16_t>((b.bit_buffer << n) | (b.pending_byte >> (8 - n)));
        b.pending_byte = static_cast<uint8_t>(b.pending_byte << n);
        b.pending_count = static_cast<uint8_t>(b.pending_count - n);
        return;
    }
    // Use up the pending bits first.
    unsigned buffer = b.bit_buffer;
    if (b.pending_count) buffer = (buffer << b.pending_count) | (b.pending_byte >> (8 - b.pending_count));
    n -= b.pending_count;
    uint8_t byte = take_byte(ctx);
    while (n > 8) {
        buffer = (buffer << 8) | byte;
        n -= 8;
        byte = take_byte(ctx);
    }
    buffer = (buffer << n) | (static_cast<unsigned>(byte) >> (8 - n));
    b.bit_buffer = static_cast<uint16_t>(buffer);
    b.pending_byte = static_cast<uint8_t>(byte << n);
    b.pending_count = static_cast<uint8_t>(8 - n);
}

unsigned get_bits(DecodeContext& ctx, int n) {
    if (n <= 0) return 0;
    unsigned value = static_cast<unsigned>(ctx.bits.bit_buffer) >> (16 - n);
    fill_bits(ctx, n);
    return value;
}
