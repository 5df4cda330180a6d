/*
 * Turns the bytes of an archive header into fields and back. parse_header walks a buffer in stages
 * (lead, basic header and its CRC, fields, texts, the chain of extended headers) and fills its
 * result only once the whole chain has been read. The helpers before it do one stage each and keep
 * no state, so code that gets its bytes another way can run the same stages in the same order.
 * encode_header builds the basic header in a buffer of its own, because its size goes out before
 * it and its CRC after it.
 */
#include "format/header.h"

#include <algorithm>
#include <cstring>

#include "format/crc32.h"
#include "format/little_endian.h"

namespace {


// The length of the NUL-terminated text at from, bounded by the end of the
// size bytes (0 where it starts at or past their end).
size_t text_length(const uint8_t* bytes, size_t from, size_t size) {
    // A name without a NUL puts the comment's start at size + 1; without this test size - from
    // would wrap to a huge length.
    if (from >= size) return 0;
    const void* nul = std::memchr(bytes + from, 0, size - from);
    return nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - (bytes + from)) : size - from;
}

}  // namespace

int basic_header_size(const uint8_t* lead) {
    if (le16(lead) != header_id) return -1;
    unsigned size = le16(lead + 2);
    return size > max_basic_size ? -1 : static_cast<int>(size);
}

bool basic_header_crc_matches(const uint8_t* bytes, size_t size) {
    // Reads size + 4 bytes, so the caller must have the CRC in the buffer too.
    return le32(bytes + size) == crc32_of(bytes, size);
}

void parse_basic_fields(const uint8_t* bytes, size_t size, BasicHeader& h) {
    // The zeroed copy lets the reads below use fixed offsets up to 33 even when the header is
    // shorter than that.
    uint8_t fixed[first_size_continuation] = {};
    std::memcpy(fixed, bytes, std::min<size_t>(size, sizeof fixed));
    const uint8_t* b = fixed;
    h.first_size = b[0];
    h.archiver_version = b[1];
    h.min_version = b[2];
    h.host_os = b[3];
    h.flags = b[4];
    h.method = b[5];
    h.file_type = b[6];
    h.garble_modifier = b[7];
    h.date_time = le32(b + 8);
    h.compressed_size = static_cast<int32_t>(le32(b + 12));
    h.original_size = le32(b + 16);
    h.file_crc = le32(b + 20);
    h.name_offset = le16(b + 24);
    h.file_mode = le16(b + 26);
    h.host_data = le16(b + 28);
    // Without the flag, bytes 30..33 may already be the name's first characters, so they are not
    // taken as a number.
    h.ext_position = (h.flags & flag_ext_file) != 0 ? static_cast<int32_t>(le32(b + 30)) : 0;
}

HeaderTexts basic_header_texts(const uint8_t* bytes, size_t size, uint8_t first_size) {
    HeaderTexts t;
    t.name_at = first_size;
    t.name_length = text_length(bytes, t.name_at, size);
    // Skips the name's NUL: a 5-character name at 30 has its NUL at 35 and the comment at 36.
    t.comment_at = t.name_at + t.name_length + 1;
    t.comment_length = text_length(bytes, t.comment_at, size);
    return t;
}

uint16_t extended_header_size(const uint8_t* bytes) { return le16(bytes); }

HeaderParse parse_header(const uint8_t* bytes, size_t available, HeaderFields* out, size_t* length) {
    if (available < header_lead_size) return HeaderParse::cut_short;
    int size = basic_header_size(bytes);
    if (size < 0) return HeaderParse::not_header;
    if (size == 0) {
        *length = header_lead_size;
        return HeaderParse::end_marker;
    }
    const size_t basic_size = static_cast<size_t>(size);
    // The lead, the basic header and its CRC: a basic size of 40 puts the first extended size word
    // at 48.
    size_t at = header_lead_size + basic_size + 4;
    if (available < at) return HeaderParse::cut_short;
    const uint8_t* basic = bytes + header_lead_size;
    if (!basic_header_crc_matches(basic, basic_size)) return HeaderParse::bad_crc;
    HeaderFields h;
    parse_basic_fields(basic, basic_size, h);
    HeaderTexts t = basic_header_texts(basic, basic_size, h.first_size);
    if (t.name_length) h.name.assign(reinterpret_cast<const char*>(basic + t.name_at), t.name_length);
    if (t.comment_length) h.comment.assign(reinterpret_cast<const char*>(basic + t.comment_at), t.comment_length);
    for (;;) {
        // at never exceeds available here, by the checks before the loop and below, so the
        // subtraction cannot wrap.
        if (available - at < 2) return HeaderParse::cut_short;
        size_t ext = extended_header_size(bytes + at);
        at += 2;
        if (ext == 0) break;
        if (available - at < ext + extended_header_crc_size) return HeaderParse::cut_short;
        // The CRC covers the extended data alone, not its size word.
        if (le32(bytes + at + ext) != crc32_of(bytes + at, ext)) return HeaderParse::bad_crc;
        h.extended_headers.emplace_back(bytes + at, bytes + at + ext);
        at += ext + extended_header_crc_size;
    }
    *out = std::move(h);
    *length = at;
    return HeaderParse::header;
}

std::vector<uint8_t> encode_header(const HeaderFields& f) {
    bool continuation = (f.flags & flag_ext_file) != 0;
    std::vector<uint8_t> basic;
    // A first_size set by the caller wins over the flag; 34 without the flag gives 30 bytes of
    // fields and 4 of zero padding.
    int first_size = f.first_size ? f.first_size : (continuation ? first_size_continuation : first_size_plain);
    basic.push_back(static_cast<uint8_t>(first_size));
    basic.push_back(f.archiver_version);
    basic.push_back(f.min_version);
    basic.push_back(f.host_os);
    basic.push_back(f.flags);
    basic.push_back(static_cast<uint8_t>(f.method));
    basic.push_back(static_cast<uint8_t>(f.file_type));
    basic.push_back(f.garble_modifier);
    put32(basic, f.date_time);
    put32(basic, static_cast<uint32_t>(f.compressed_size));
    put32(basic, f.original_size);
    put32(basic, f.file_crc);
    put16(basic, f.name_offset);
    put16(basic, f.file_mode);
    put16(basic, f.host_data);
    if (continuation) put32(basic, static_cast<uint32_t>(f.ext_position));
    // The name starts at first_size: pad (or cut) the fixed part to it.
    basic.resize(static_cast<size_t>(first_size), 0);
    basic.insert(basic.end(), f.name.begin(), f.name.end());
    // Both NULs are written even for empty texts, so the smallest plain basic header is 30 + 2 =
    // 32 bytes.
    basic.push_back(0);
    basic.insert(basic.end(), f.comment.begin(), f.comment.end());
    basic.push_back(0);

    std::vector<uint8_t> out = {header_id_first, header_id_second};
    put16(out, static_cast<uint32_t>(basic.size()));
    out.insert(out.end(), basic.begin(), basic.end());
    uint32_t crc = crc32_of(basic.data(), basic.size());
    // XOR with a nonzero constant changes any CRC, so the written one is certain to mismatch.
    put32(out, f.corrupt_crc ? crc ^ 0x5A5A5A5A : crc);
    for (const std::vector<uint8_t>& ext : f.extended_headers) {
        put16(out, static_cast<uint32_t>(ext.size()));
        out.insert(out.end(), ext.begin(), ext.end());
        put32(out, crc32_of(ext.data(), ext.size()));
    }
    put16(out, 0);
    return out;
}

std::vector<uint8_t> end_marker() { return {header_id_first, header_id_second, 0x00, 0x00}; }
