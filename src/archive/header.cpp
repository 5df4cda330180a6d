#include "archive/header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/records.h"
#include "format/crc32.h"
#include "format/header.h"
#include "format/little_endian.h"
#include "frame/console.h"
#include "frame/errors.h"
#include "host/stream.h"
#include "frame/output.h"

namespace {


// Takes the POSIX extension record of size bytes, got of them read, with
// its stored CRC-32 into the header.
void take_posix_record(const uint8_t* data, size_t got, unsigned size, uint32_t stored_crc) {
    PosixRecord record;
    RecordState state = got == size && stored_crc == crc32_of(data, size)
                            ? parse_posix_record(data, size, &record)
                            : RecordState::damaged;
    // A second record makes the entry's metadata ambiguous: neither is used.
    if (header.posix_state != RecordState::absent) state = RecordState::damaged;
    header.posix_state = state;
    if (state == RecordState::good) header.posix = std::move(record);
}

// One extended header of size bytes, the stream on its first data byte:
// the POSIX extension record is read and checked against its CRC-32, any
// other extended header is passed over. The stream ends after its CRC.
void read_extended_header(Stream* s, unsigned size) {
    static uint8_t data[0xFFFF];
    const size_t peek = 4;
    // Data and CRC in the stream's buffer: taken from there as they lie.
    if (const unsigned char* bytes = size >= peek && size + 4 <= 0xFFFF ? stream_buffered(s, size + 4) : nullptr) {
        if (is_posix_record(bytes, peek)) take_posix_record(bytes, size, size, le32(bytes + size));
        stream_consume(s, size + 4);
        return;
    }
    size_t got = size >= peek ? stream_read(s, data, peek) : 0;
    if (got < peek || !is_posix_record(data, got)) {
        // The step over data and CRC is computed in 16 bits, as for every
        // extended header.
        stream_seek(s, static_cast<int64_t>(static_cast<uint16_t>(size + 4)) - static_cast<int64_t>(got), SEEK_CUR);
        return;
    }
    got += stream_read(s, data + peek, size - peek);
    uint32_t stored_crc = read_dword(s);  // a record cut short ends the run here
    take_posix_record(data, got, size, stored_crc);
}

// One extended header of size bytes of a main header, the stream on its
// first data byte: the archive record is read and checked against its
// CRC-32, any other extended header is passed over. The stream ends after
// its CRC.
void read_main_extended_header(Stream* s, unsigned size) {
    static uint8_t data[0xFFFF];
    const size_t peek = 4;
    size_t got = size >= peek ? stream_read(s, data, peek) : 0;
    if (got < peek || !is_archive_record(data, got)) {
        stream_seek(s, static_cast<int64_t>(static_cast<uint16_t>(size + 4)) - static_cast<int64_t>(got), SEEK_CUR);
        return;
    }
    got += stream_read(s, data + peek, size - peek);
    uint32_t stored_crc = read_dword(s);
    ArchiveRecord record;
    RecordState state = got == size && stored_crc == crc32_of(data, size)
                            ? parse_archive_record(data, size, &record)
                            : RecordState::damaged;
    // Two records would contradict each other: neither is used.
    if (header.archive_state != RecordState::absent) state = RecordState::damaged;
    header.archive_state = state;
    header.archive = state == RecordState::good ? std::move(record) : ArchiveRecord{};
}

// The header record from a basic header of size bytes (its CRC checked):
// the format's fields, and the name and the comment as the module uses
// them, each bounded by its buffer and by the end of the basic header (a
// header without the terminating NULs cannot make the reader run past the
// bytes it read).
void take_basic_header(const unsigned char* bytes, unsigned size, ArchiveHeader& h) {
    parse_basic_fields(bytes, size, h);
    h.is_continuation = (h.flags & flag_ext_file) != 0;
    h.is_garbled = (h.flags & flag_garbled) != 0;

    const HeaderTexts texts = basic_header_texts(bytes, size, h.first_size);
    size_t kept = std::min<size_t>(texts.name_length, sizeof h.name - 1);
    if (kept) std::memcpy(h.name, bytes + texts.name_at, kept);
    h.name[kept] = 0;

    if (h.host_os != host_msdos)
        for (size_t i = 0; i < kept; ++i) h.name[i] = static_cast<char>(h.name[i] & 0x7F);
    if (h.flags & flag_path_sym)
        for (size_t i = 0; i < kept; ++i)
            if (h.name[i] == '/') h.name[i] = '\\';
    if (h.host_os == host_msdos) {
        size_t offset = 0;
        for (size_t i = 0; i < kept; ++i)
            if (h.name[i] == '\\' || h.name[i] == ':') offset = i + 1;
        h.name_offset = static_cast<uint16_t>(offset);
    }

    size_t ckept = std::min<size_t>(texts.comment_length, sizeof h.comment - 1);
    if (ckept) std::memcpy(h.comment, bytes + texts.comment_at, ckept);
    h.comment[ckept] = 0;
}

}  // namespace

int read_byte(Stream* s) {
    int c = stream_getc(s);
    if (c < 0) fatal_error(msg_read_error);
    return c;
}

uint16_t read_word(Stream* s) {
    if (const unsigned char* bytes = stream_buffered(s, 2)) {
        stream_consume(s, 2);
        return le16(bytes);
    }
    unsigned lo = static_cast<unsigned>(read_byte(s));
    unsigned hi = static_cast<unsigned>(read_byte(s));
    return static_cast<uint16_t>(lo | hi << 8);
}

uint32_t read_dword(Stream* s) {
    if (const unsigned char* bytes = stream_buffered(s, 4)) {
        stream_consume(s, 4);
        return le32(bytes);
    }
    uint32_t lo = read_word(s);
    uint32_t hi = read_word(s);
    return lo | hi << 16;
}

long read_block_crc(unsigned char* buffer, long count, Stream* s) {
    size_t n = stream_read(s, buffer, static_cast<size_t>(count));
    crc32_update(buffer, n);
    return static_cast<long>(n);
}

int64_t find_header(bool search_all, Stream* s) {
    int64_t p = stream_tell(s);
    if (volume.search_end < 0) volume.search_end = stream_size(s) - 2;
    int64_t end = volume.search_end;
    // The bound counts from the end of the load image of a native
    // executable, from the start of the file otherwise.
    if (!search_all && end > volume.search_base + search_bound) end = volume.search_base + search_bound;
    stream_seek(s, p, SEEK_SET);
    for (;;) {
        // Scan for the id pair 0x60 0xEA.
        int previous = -1;
        bool found = false;
        if (p < end) {
            previous = stream_getc(s);
            while (p < end) {
                if ((p & 0xFFFF) == 0) poll_break();
                int c = stream_getc(s);
                if (previous == header_id_first && c == header_id_second) {
                    found = true;
                    break;
                }
                if (c < 0) break;
                previous = c;
                ++p;
            }
        }
        if (!found) return -1;
        // A candidate at p: its basic header must carry a good CRC.
        unsigned size = read_word(s);
        if (size <= max_basic_size) {
            unsigned char candidate[max_basic_size];
            crc32_reset();
            read_block_crc(candidate, size, s);
            uint32_t stored = read_dword(s);
            if (stored == crc32_value()) {
                stream_seek(s, p, SEEK_SET);
                return p;
            }
        }
        ++p;
        stream_seek(s, p, SEEK_SET);
    }
}

int read_header(bool is_main, Stream* s, const char* archive_name) {
    poll_break();
    if (settings.recover) {
        if (settings.recover == 1) {
            int64_t here = stream_tell(s);
            if (read_word(s) == header_id && read_word(s) == 0) return 0;
            stream_seek(s, here, SEEK_SET);
        }
        if (find_header(true, s) < 0) fatal_error(msg_bad_header);
    }

    header.header_pos = static_cast<int32_t>(stream_tell(s));
    if (read_word(s) != header_id) {
        if (is_main) fatal_error(msg_not_archive, shown_name(archive_name).c_str());
        fatal_error(msg_bad_header);
    }
    unsigned size = read_word(s);
    if (size == 0) return 0;
    if (size > max_basic_size) fatal_error(msg_bad_header);
    header.basic_size = static_cast<uint16_t>(size);

    unsigned char header_buffer[max_basic_size];
    crc32_reset();
    // The basic header and its CRC are read from the stream's buffer where
    // they lie in it whole (and parsed before the next read can refill it).
    const unsigned char* basic = stream_buffered(s, size + 4);
    if (basic) {
        crc32_update(basic, size);
        stream_consume(s, size + 4);
        if (le32(basic + size) != crc32_value()) fatal_error(msg_header_crc);
    } else {
        long got = read_block_crc(header_buffer, size, s);
        uint32_t stored = read_dword(s);  // a header cut short ends the run here
        if (got != static_cast<long>(size) || stored != crc32_value()) fatal_error(msg_header_crc);
        basic = header_buffer;
    }

    take_basic_header(basic, size, header);

    if (is_main) header.archive_continues = (header.flags & flag_volume) != 0;
    else header.continues_next = (header.flags & flag_volume) != 0;

    // Extended headers are passed over unread, but for the POSIX extension
    // record of a local header and the archive record of a main header.
    header.posix_state = RecordState::absent;
    if (is_main) {
        header.archive_state = RecordState::absent;
        header.archive = ArchiveRecord{};
    }
    for (unsigned ext = read_word(s); ext != 0; ext = read_word(s)) {
        if (is_main) read_main_extended_header(s, ext);
        else read_extended_header(s, ext);
    }
    if (is_main) header.main_header_end = stream_tell(s);
    return 1;
}
