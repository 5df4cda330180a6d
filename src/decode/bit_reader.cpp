#include "decode/bit_reader.h"

#include "common/records.h"
#include "decode/garble.h"
#include "host/stream.h"

BitReader bit_reader;

namespace {

// Takes the next byte of the entry's data: past the compressed size the value
// is 0 without a read, at the end of the file 0xFF; a garbled entry
// ungarbles every value taken.
uint8_t take_byte() {
    uint8_t value = 0;
    if (--header.compressed_size < 0) {
        header.compressed_size = 0;
        ++bit_reader.missing;
    } else {
        int c = archive_stream ? stream_getc(archive_stream) : -1;
        value = c < 0 ? 0xFF : static_cast<uint8_t>(c);
        if (c < 0) ++bit_reader.missing;
    }
    if (header.is_garbled) value = ungarble_byte(value);
    return value;
}

}  // namespace

void bits_begin() {
    bit_reader.bit_buffer = 0;
    bit_reader.pending_byte = 0;
    bit_reader.pending_count = 0;
    bit_reader.missing = 0;
    fill_bits(16);
}

void fill_bits(int n) {
    BitReader& b = bit_reader;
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
    uint8_t byte = take_byte();
    while (n > 8) {
        buffer = (buffer << 8) | byte;
        n -= 8;
        byte = take_byte();
    }
    buffer = (buffer << n) | (static_cast<unsigned>(byte) >> (8 - n));
    b.bit_buffer = static_cast<uint16_t>(buffer);
    b.pending_byte = static_cast<uint8_t>(byte << n);
    b.pending_count = static_cast<uint8_t>(8 - n);
}

unsigned get_bits(int n) {
    if (n <= 0) return 0;
    unsigned value = static_cast<unsigned>(bit_reader.bit_buffer) >> (16 - n);
    fill_bits(n);
    return value;
}
