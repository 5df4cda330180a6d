// The POSIX extension record: one extended header of a local header that
// carries what the DOS fields of an entry cannot hold, the POSIX mode, the
// modification time in UTC to the nanosecond without the 1980 to 2107 range
// of DOS dates, and the target of a symbolic link.
//
// Layout (all integers little-endian; docs/format.md has the whole story):
//
//   offset 0  4 bytes   signature "DZPX" (44 5A 50 58)
//   offset 4  1 byte    record version, 1
//   offset 5  fields up to the end of the extended header, each
//             tag (1 byte), length L (2 bytes), value (L bytes):
//     0x01 mode   L = 4   permission bits 07777 and the file type
//                         (0100000 file, 0040000 directory, 0120000 link)
//     0x02 mtime  L = 12  seconds since 1970-01-01 00:00 UTC (signed
//                         64-bit), then nanoseconds (32-bit, < 10^9)
//     0x03 link   L = 1..4095  the link's target, '/' separators, no NUL
//     0x80 names  L = 0   the entry's name is UTF-8, not the DOS code
//                         page 437
//     0x81..0xFF  any L   optional fields, skipped unread
//
// A reader that knows no optional field skips 0x80 too: to it, and to a
// reader without the record, the names are bytes of code page 437.
// A well-formed record has the signature and version 1, mode and mtime once
// each, link once exactly when the mode is a link's, the lengths above, no
// other tag below 0x80 and no field running past the end. The extended
// header's own CRC-32 covers the record; checking it is the reader's part.
//
// Build and parse are pure functions of their arguments, so the packer, the
// module and the tests share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PosixRecord {
    uint32_t mode = 0;
    int64_t mtime_seconds = 0;
    uint32_t mtime_nanoseconds = 0;
    std::string link_target;  // non-empty exactly for a symbolic link
    bool names_utf8 = false;  // field 0x80: the entry's name is UTF-8
};

enum : uint32_t {
    posix_type_mask = 0170000,
    posix_type_file = 0100000,
    posix_type_directory = 0040000,
    posix_type_link = 0120000,
    posix_permission_mask = 07777,
};

enum : uint8_t {
    posix_tag_mode = 0x01,
    posix_tag_mtime = 0x02,
    posix_tag_link = 0x03,
    posix_first_optional_tag = 0x80,
    posix_tag_names_utf8 = 0x80,
};

constexpr size_t posix_link_limit = 4095;

// What an extended header holds: another program's data, a well-formed
// record, or a record that breaks a rule (never to be trusted).
enum class RecordState : uint8_t { absent, good, damaged };

// The bytes of the extended header for a record. The record must be valid:
// a known type, a link target of 1 to 4095 bytes for a link and only then,
// nanoseconds below 10^9.
std::vector<uint8_t> build_posix_record(const PosixRecord& record);

// Whether the bytes begin with the record's signature.
bool is_posix_record(const uint8_t* data, size_t size);

// Reads an extended header: absent when it does not begin with the
// signature, damaged when it breaks a rule of the layout, good (and *record
// filled) otherwise.
RecordState parse_posix_record(const uint8_t* data, size_t size, PosixRecord* record);

// Whether the record's file type suits an entry of the file type (0 binary,
// 1 text, 3 directory): a directory entry a directory, a text entry a file,
// a binary entry a file or a link. Other entry types carry no record.
bool posix_record_fits_entry(const PosixRecord& record, int file_type);
