/*
 * Converts an ArchiveRecord to the bytes of an extended header and back. Building appends tagged
 * fields after the signature and version; parsing walks them with one cursor, checking each length
 * before the value is read. Parsing fills a local record first, so the caller's stays untouched
 * unless the result is good.
 */
#include "format/archive_record.h"

#include <cstring>

#include "format/little_endian.h"

namespace {

const uint8_t signature[4] = {'D', 'Z', 'A', 'R'};
constexpr uint8_t version = 1;
constexpr size_t volume_field_length = 12;

// An argument "-x" becomes 03 02 00 2D 78. The length must fit 16 bits.
void put_field(std::vector<uint8_t>& out, uint8_t tag, const void* value, size_t length) {
    out.push_back(tag);
    put16(out, static_cast<uint32_t>(length));
    const uint8_t* p = static_cast<const uint8_t*>(value);
    out.insert(out.end(), p, p + length);
}

// An empty value holds no NUL, so an empty argument passes.
bool holds_nul(const uint8_t* p, size_t n) { return std::memchr(p, 0, n) != nullptr; }

}  // namespace

// The limits are not checked here: a program name of 512 bytes is written, but
// parse_archive_record calls it damaged.
std::vector<uint8_t> build_archive_record(const ArchiveRecord& record) {
    std::vector<uint8_t> out(signature, signature + 4);
    out.push_back(version);
    if (record.has_volume_check) {
        uint8_t value[volume_field_length];
        for (int i = 0; i < 8; ++i) value[i] = static_cast<uint8_t>(record.volume_length >> (8 * i));
        for (int i = 0; i < 4; ++i) value[8 + i] = static_cast<uint8_t>(record.volume_crc >> (8 * i));
        put_field(out, archive_tag_volume, value, sizeof value);
    }
    // Arguments without a program are left out, since the parser refuses them.
    if (!record.program.empty()) {
        put_field(out, archive_tag_program, record.program.data(), record.program.size());
        for (const std::string& a : record.arguments) put_field(out, archive_tag_argument, a.data(), a.size());
    }
    return out;
}

bool is_archive_record(const uint8_t* data, size_t size) {
    return size >= 4 && std::memcmp(data, signature, 4) == 0;
}

RecordState parse_archive_record(const uint8_t* data, size_t size, ArchiveRecord* record) {
    if (!is_archive_record(data, size)) return RecordState::absent;
    // The signature alone is damaged, not absent; with the version byte it is a good, empty
    // record.
    if (size < 5 || data[4] != version) return RecordState::damaged;
    ArchiveRecord r;
    bool seen_volume = false, seen_program = false;
    size_t at = 5;
    while (at < size) {
        if (size - at < 3) return RecordState::damaged;
        const uint8_t tag = data[at];
        const size_t length = static_cast<size_t>(data[at + 1] | data[at + 2] << 8);
        at += 3;
        // Comparing with the bytes left avoids a sum that could wrap: size 10, at 8 and length 3
        // fail because 3 > 2.
        if (length > size - at) return RecordState::damaged;
        const uint8_t* value = data + at;
        at += length;
        switch (tag) {
        case archive_tag_volume:
            if (seen_volume || length != volume_field_length) return RecordState::damaged;
            seen_volume = true;
            r.has_volume_check = true;
            r.volume_length = le64(value);
            // The top byte is widened to unsigned before its shift, as 0x80 or more would reach an
            // int's sign bit.
            r.volume_crc = static_cast<uint32_t>(value[8] | value[9] << 8 | value[10] << 16) |
                           static_cast<uint32_t>(value[11]) << 24;
            break;
        case archive_tag_program:
            // Length 0 is refused because an empty program means none.
            if (seen_program || length == 0 || length > archive_program_limit || holds_nul(value, length))
                return RecordState::damaged;
            seen_program = true;
            r.program.assign(reinterpret_cast<const char*>(value), length);
            break;
        case archive_tag_argument:
            // Arguments belong to the program named before them.
            if (!seen_program || length > archive_argument_limit || holds_nul(value, length))
                return RecordState::damaged;
            r.arguments.emplace_back(reinterpret_cast<const char*>(value), length);
            break;
        default:
            if (tag < archive_first_optional_tag) return RecordState::damaged;
            break;
        }
    }
    *record = std::move(r);
    return RecordState::good;
}
