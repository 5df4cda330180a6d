// The POSIX extension record: building and parsing (layout in the header).
#include "format/posix_record.h"

#include <cstring>

#include "format/format.h"
#include "format/little_endian.h"

namespace {

const uint8_t signature[4] = {'D', 'Z', 'P', 'X'};
const uint8_t record_version = 1;
// The four signature bytes and the version byte come before the first field.
const size_t fields_start = 5;
const uint16_t mode_length = 4;
// Eight bytes of seconds, then four of nanoseconds.
const uint16_t mtime_length = 12;
const uint32_t nanoseconds_limit = 1000000000;

// The head is 3 bytes, tag and 16-bit length, which is the least the parser asks for before it
// reads a field.
void put_field_head(std::vector<uint8_t>& out, uint8_t tag, size_t length) {
    out.push_back(tag);
    put16(out, static_cast<uint32_t>(length));
}

bool known_type(uint32_t type) {
    return type == posix_type_file || type == posix_type_directory || type == posix_type_link;
}

}  // namespace

// Mode and time are written for every record, since the parser takes one without either as
// damaged.
std::vector<uint8_t> build_posix_record(const PosixRecord& record) {
    std::vector<uint8_t> out(signature, signature + sizeof signature);
    out.push_back(record_version);
    put_field_head(out, posix_tag_mode, mode_length);
    // Other bits are dropped here because the parser refuses a mode that has them.
    put32(out, record.mode & (posix_type_mask | posix_permission_mask));
    put_field_head(out, posix_tag_mtime, mtime_length);
    // The unsigned form keeps the bit pattern of a negative time: -1 goes out as eight FF bytes
    // and is read back as -1.
    uint64_t seconds = static_cast<uint64_t>(record.mtime_seconds);
    put32(out, static_cast<uint32_t>(seconds));
    put32(out, static_cast<uint32_t>(seconds >> 32));
    put32(out, record.mtime_nanoseconds);
    // An empty target is left out: the parser refuses a link field of length 0.
    if (!record.link_target.empty()) {
        put_field_head(out, posix_tag_link, record.link_target.size());
        out.insert(out.end(), record.link_target.begin(), record.link_target.end());
    }
    if (record.names_utf8) put_field_head(out, posix_tag_names_utf8, 0);
    return out;
}

bool is_posix_record(const uint8_t* data, size_t size) {
    return size >= sizeof signature && std::memcmp(data, signature, sizeof signature) == 0;
}

// Works on a local record and copies it out only when all checks pass, so the caller's record is
// untouched on absent or damaged.
RecordState parse_posix_record(const uint8_t* data, size_t size, PosixRecord* record) {
    if (!is_posix_record(data, size)) return RecordState::absent;
    // A bare signature of 4 bytes gets this far, so the size is tested before data[4] is read.
    if (size < fields_start || data[4] != record_version) return RecordState::damaged;
    PosixRecord r;
    bool have_mode = false, have_mtime = false, have_link = false;
    size_t at = fields_start;
    while (at < size) {
        if (size - at < 3) return RecordState::damaged;
        uint8_t tag = data[at];
        size_t length = static_cast<size_t>(data[at + 1]) | static_cast<size_t>(data[at + 2]) << 8;
        at += 3;
        // Compared with the bytes left, so a field may end exactly at size but not beyond it.
        if (length > size - at) return RecordState::damaged;
        const uint8_t* value = data + at;
        // Moved on before the switch, so skipped optional fields are stepped over like the others.
        at += length;
        switch (tag) {
        case posix_tag_mode:
            if (have_mode || length != mode_length) return RecordState::damaged;
            r.mode = le32(value);
            // Refuses stray bits and also a type other than file, directory or link.
            if ((r.mode & ~(posix_type_mask | posix_permission_mask)) != 0 || !known_type(r.mode & posix_type_mask))
                return RecordState::damaged;
            have_mode = true;
            break;
        case posix_tag_mtime:
            if (have_mtime || length != mtime_length) return RecordState::damaged;
            r.mtime_seconds = static_cast<int64_t>(static_cast<uint64_t>(le32(value)) |
                                                   static_cast<uint64_t>(le32(value + 4)) << 32);
            r.mtime_nanoseconds = le32(value + 8);
            if (r.mtime_nanoseconds >= nanoseconds_limit) return RecordState::damaged;
            have_mtime = true;
            break;
        case posix_tag_link:
            if (have_link || length == 0 || length > posix_link_limit) return RecordState::damaged;
            r.link_target.assign(reinterpret_cast<const char*>(value), length);
            // The target is a text: a NUL would cut it short when used.
            if (r.link_target.find('\0') != std::string::npos) return RecordState::damaged;
            have_link = true;
            break;
        case posix_tag_names_utf8:
            // Optional: a value (of a later version) does not make it less so.
            r.names_utf8 = true;
            break;
        default:
            // An unknown tag below the limit may carry something the reader must understand, so it
            // spoils the record.
            if (tag < posix_first_optional_tag) return RecordState::damaged;
            break;  // an optional field, skipped
        }
    }
    if (!have_mode || !have_mtime) return RecordState::damaged;
    // Checks both directions: a link without a target is damaged, and so is a file or directory
    // with one.
    if (have_link != ((r.mode & posix_type_mask) == posix_type_link)) return RecordState::damaged;
    *record = r;
    return RecordState::good;
}

// The record's type must agree with the header's file type; a link passes only in a binary entry,
// and comment or label entries take no record.
bool posix_record_fits_entry(const PosixRecord& record, int file_type) {
    uint32_t type = record.mode & posix_type_mask;
    switch (file_type) {
    case type_binary: return type == posix_type_file || type == posix_type_link;
    case type_text: return type == posix_type_file;
    case type_directory: return type == posix_type_directory;
    default: return false;
    }
}
