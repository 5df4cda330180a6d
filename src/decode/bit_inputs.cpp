#include "decode/bit_inputs.h"

#include <algorithm>

#include "format/garble.h"
#include "host/stream.h"

namespace decoder {

size_t BulkInput::peek_source(const unsigned char** data) {
    if (from_memory) {
        *data = source;
        return source_left;
    }
    return archive ? stream_peek(archive, data) : 0;
}
void BulkInput::consume_source(size_t n) {
    if (from_memory) {
        source += n;
        source_left -= n;
    } else {
        stream_consume(archive, n);
    }
}

// Moves what is left of the staged bytes to the front and stages more: the
// entry's data up to its compressed size, then the pad bytes.
void BulkInput::restage() {
    size_t keep = static_cast<size_t>(end - p);
    std::memmove(stage, p, keep);
    stage_base += p - stage;
    p = stage;
    uint8_t* out = stage + keep;
    uint8_t* first_new = out;
    size_t room = stage_size - keep;
    while (room > 0) {
        if (staged < limit && !at_end) {
            const unsigned char* data = nullptr;
            size_t n = peek_source(&data);
            if (n == 0) {
                at_end = true;
                continue;
            }
            n = std::min({n, room, static_cast<size_t>(limit - staged)});
            std::memcpy(out, data, n);
            consume_source(n);
            fetched += static_cast<int64_t>(n);
            staged += static_cast<int64_t>(n);
            out += n;
            room -= n;
        } else {
            // Past the end of the file 0xFF, past the compressed size 0;
            // a little at a time, for a valid stream never reads far
            // into them.
            size_t n = std::min(room, pad_step);
            if (staged < limit) n = std::min(n, static_cast<size_t>(limit - staged));
            std::memset(out, staged < limit ? 0xFF : 0x00, n);
            staged += static_cast<int64_t>(n);
            out += n;
            room -= n;
            if (static_cast<size_t>(out - stage) >= pad_step) break;
        }
    }
    if (garbled)
        cursor = garble_bytes(first_new, static_cast<size_t>(out - first_new), modifier, password, password_length,
                              cursor);
    end = out;
}

void BulkInput::begin() {
    from_memory = ctx->from_memory;
    archive = from_memory ? nullptr : ctx->archive;
    source = ctx->memory;
    source_left = ctx->memory_left;
    limit = ctx->compressed_left > 0 ? ctx->compressed_left : 0;
    entry_start = archive ? stream_tell(archive) : 0;
    garbled = ctx->garbled;
    password = ctx->password;
    modifier = ctx->modifier;
    cursor_start = ctx->cursor;
    password_length = std::strlen(password);
    if (cursor_start >= password_length) cursor_start = 0;
    cursor = cursor_start;
    acc = 0;
    nbits = 0;
    p = end = stage;
    stage_base = staged = fetched = 0;
    at_end = false;
    refill();
}

// Where the byte-at-a-time reader would stand: it has taken
// ceil((bits used + 16) / 8) bytes.
DecodeEnd BulkInput::end_state() {
    ensure();
    DecodeEnd e;
    int64_t used = used_bits();
    e.taken = taken();
    e.fetched = fetched;
    e.garbled = garbled && password_length;
    e.cursor = e.garbled ? static_cast<size_t>((cursor_start + static_cast<uint64_t>(e.taken)) % password_length)
                         : 0;
    int pending = static_cast<int>(e.taken * 8 - used - 16);
    e.bits.bit_buffer = static_cast<uint16_t>(acc >> 48);
    e.bits.pending_count = static_cast<uint8_t>(pending);
    e.bits.pending_byte =
        pending ? static_cast<uint8_t>(((acc << 16) >> 56) & (0xFFu << (8 - pending))) : 0;
    e.bits.missing = static_cast<uint32_t>(std::max<int64_t>(0, e.taken - fetched));
    return e;
}

// Leaves everything as the byte-at-a-time reader would.
void BulkInput::finish() { settle_decoded_entry(*ctx, end_state(), entry_start); }

}  // namespace decoder
