// Fuzz target: any bytes as an entry's compressed data, plain or garbled,
// through decode_entry over an archive stream in a memory file. The bulk
// input with its fast tables and fast loop is checked against the
// byte-at-a-time input with the canonical tables, and decoding into memory
// against both: all must leave the same CRC, remaining size, stream
// position, garble cursor and bit state.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/records.h"
#include "decode/bit_reader.h"
#include "decode/code_tables.h"
#include "decode/decode_context.h"
#include "decode/decode_entry.h"
#include "decode/huffman.h"
#include "format/crc32.h"
#include "format/garble.h"
#include "frame/run.h"
#include "host/stream.h"
#include "pack/encoder.h"
#include "support/run_ended.h"

namespace {

void no_pause(int) {}

struct Outcome {
    uint32_t crc;
    int32_t left;
    int64_t position;
    size_t cursor;
    BitReader bits;
};

Outcome decode_once(int fd, int64_t start, void (*decoder)(DecodeContext&), const ArchiveHeader& entry) {
    Stream* s = stream_attach(dup(fd), true, false, false, false);
    stream_seek(s, start, SEEK_SET);
    archive_stream = s;
    header = entry;
    sink.file = nullptr;
    DecodeContext ctx = entry_decode_context();
    crc32_reset();
    try {
        decoder(ctx);
    } catch (const RunEnded&) {
    }
    Outcome o{crc32_value(), ctx.compressed_left, stream_tell(s), ctx.cursor, ctx.bits};
    archive_stream = nullptr;
    stream_close(s);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    crc32_make_table();
    run_control.end_hook = throw_run_ended;
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);  // messages go nowhere
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    // Byte 0: garbled, progress mode, a short or long compressed size and
    // a lead before the data; bytes 1-2: original size; byte 3: modifier;
    // byte 4: the body is compressed data as it stands (low bits 0), or
    // plain data that the encoder of method 1..3 compresses first, after
    // which up to 7 bits are flipped at places named by the last bytes.
    // There, flag 0x40 repeats the plain data (each copy with one byte
    // changed) to over two windows, so that the fast loop runs long and
    // windows are flushed with a full history behind them.
    uint8_t flags = data[0];
    uint32_t original = (static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8) << (flags & 0x40 ? 3 : 0);
    uint8_t modifier = data[3];
    uint8_t mode = data[4];
    const uint8_t* body = data + 5;
    size_t body_size = size - 5;
    std::vector<uint8_t> encoded;
    if (mode & 3) {
        int flips = (mode >> 2) & 7;
        size_t plain = body_size > static_cast<size_t>(flips) ? body_size - static_cast<size_t>(flips) : 0;
        const size_t flip_at = plain;  // the flip places follow the plain data in the input
        std::vector<uint8_t> long_plain;
        const uint8_t* source = body;
        if ((flags & 0x40) && plain > 0) {
            for (size_t copy = 0; long_plain.size() < 60000; ++copy) {
                long_plain.insert(long_plain.end(), body, body + plain);
                long_plain[long_plain.size() - 1 - copy % plain] ^= static_cast<uint8_t>(copy);
            }
            source = long_plain.data();
            plain = long_plain.size();
        }
        encoded = encode_method(source, plain, mode & 3);
        for (int i = 0; i < flips && !encoded.empty() && flip_at + static_cast<size_t>(i) < body_size; ++i) {
            uint8_t at = body[flip_at + static_cast<size_t>(i)];
            encoded[(at * 131u + static_cast<unsigned>(i) * 977u) % encoded.size()] ^= static_cast<uint8_t>(1u << (at & 7));
        }
        if (flags & 0x01) garble_data(encoded.data(), encoded.size(), modifier, flags & 0x10 ? "x" : "Fuzz!");
        original = static_cast<uint32_t>(plain) + (mode & 0x80 ? (mode >> 5 & 3) : 0);
        body = encoded.data();
        body_size = encoded.size();
    }

    int fd = memfd_create("entry", 0);
    if (fd < 0) return 0;
    size_t lead = flags & 0x20 ? 4000 : 0;
    for (size_t i = 0; i < lead; ++i)
        if (write(fd, "L", 1) != 1) break;
    if (write(fd, body, body_size) != static_cast<ssize_t>(body_size)) {
        close(fd);
        return 0;
    }

    reset_run_records();
    run_control.end_hook = throw_run_ended;
    run_control.bad_data_pause = no_pause;
    settings.progress_mode = flags & 0x02 ? 0 : 1;
    settings.garble = (flags & 0x01) != 0;
    settings.password = flags & 0x10 ? "x" : "Fuzz!";
    ArchiveHeader entry{};
    entry.method = 1;
    entry.file_type = flags & 0x80 ? 1 : 0;
    entry.original_size = original;
    // The stated size: the data's, or a few bytes more (end of file inside
    // the entry), or less (the entry ends before its data does).
    int32_t stated = static_cast<int32_t>(body_size);
    if (flags & 0x04) stated += 7;
    if (flags & 0x08) stated = stated > 9 ? stated - 9 : 0;
    entry.compressed_size = stated;
    entry.is_garbled = (flags & 0x01) != 0;
    entry.garble_modifier = modifier;

    Outcome bulk = decode_once(fd, static_cast<int64_t>(lead), decode_huffman, entry);
    Outcome per_byte = decode_once(fd, static_cast<int64_t>(lead), decode_huffman_per_byte, entry);
    if (bulk.crc != per_byte.crc || bulk.left != per_byte.left || bulk.position != per_byte.position ||
        bulk.cursor != per_byte.cursor || bulk.bits.bit_buffer != per_byte.bits.bit_buffer ||
        bulk.bits.pending_byte != per_byte.bits.pending_byte ||
        bulk.bits.pending_count != per_byte.bits.pending_count || bulk.bits.missing != per_byte.bits.missing)
        __builtin_trap();
    // Decoding into memory, as the worker that decodes ahead of x does,
    // from the bytes the file holds of the data: the same end in every part.
    {
        DecodeContext m;
        m.from_memory = true;
        m.memory = body;
        m.memory_left = std::min(body_size, static_cast<size_t>(stated));
        m.compressed_left = stated;
        m.original_size = original;
        m.method = entry.method;
        m.has_data = true;
        m.garbled = entry.is_garbled;
        m.modifier = modifier;
        m.password = settings.password.c_str();
        DecodeScratch scratch;
        DecodedEntry out;
        if (!scratch.make()) return 0;
        decode_huffman_into(m, scratch, out);
        int64_t left = std::max<int64_t>(0, static_cast<int64_t>(stated) - out.end.taken);
        int64_t position = static_cast<int64_t>(lead) + std::min(out.end.taken, out.end.fetched);
        size_t cursor = out.end.garbled ? out.end.cursor : 0;
        if ((out.crc_register ^ 0xFFFFFFFFu) != bulk.crc || left != bulk.left || position != bulk.position ||
            cursor != bulk.cursor || out.end.bits.bit_buffer != bulk.bits.bit_buffer ||
            out.end.bits.pending_byte != bulk.bits.pending_byte ||
            out.end.bits.pending_count != bulk.bits.pending_count || out.end.bits.missing != bulk.bits.missing)
            __builtin_trap();
    }
    // The whole driver once more, stored copy included.
    entry.method = flags & 0x01 ? 0 : 1;
    decode_once(fd, static_cast<int64_t>(lead), decode_entry, entry);
    close(fd);
    return 0;
}
