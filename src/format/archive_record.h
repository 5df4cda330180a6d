// The archive record: one extended header of a main header, written by
// obzpack, that carries what the main header's fields cannot hold: the
// volume check (how long the volume is and its CRC-32) and the startup
// program that the module runs after a complete extraction.
//
// Layout (all integers little-endian; docs/format.md has the whole story):
//
//   offset 0  4 bytes   signature "DZAR" (44 5A 41 52)
//   offset 4  1 byte    record version, 1
//   offset 5  fields up to the end of the extended header, each
//             tag (1 byte), length L (2 bytes), value (L bytes):
//     0x01 volume    L = 12   the number of bytes from the end of this main
//                             header to the end of the volume's end marker
//                             (unsigned 64-bit), then their CRC-32
//     0x02 program   L = 1..511   the stored name of the startup program's
//                             entry, '\' separators, no NUL
//     0x03 argument  L = 0..2047  one argument of the startup program, no
//                             NUL; one field per argument, in order
//     0x80..0xFF     any L    optional fields, skipped unread
//
// A well-formed record has the signature and version 1, volume and program
// at most once each with the lengths above, arguments only with a program,
// no other tag below 0x80 and no field running past the end. The extended
// header's own CRC-32 covers the record; checking it is the reader's part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/posix_record.h"  // RecordState

struct ArchiveRecord {
    bool has_volume_check = false;
    uint64_t volume_length = 0;  // bytes after the main header, end marker included
    uint32_t volume_crc = 0;
    std::string program;  // "" = no startup program
    std::vector<std::string> arguments;
};

enum : uint8_t {
    archive_tag_volume = 0x01,
    archive_tag_program = 0x02,
    archive_tag_argument = 0x03,
    archive_first_optional_tag = 0x80,
};

constexpr size_t archive_program_limit = 511;
constexpr size_t archive_argument_limit = 2047;

// The bytes of the extended header for a record (within the limits above).
std::vector<uint8_t> build_archive_record(const ArchiveRecord& record);

// Whether the bytes begin with the record's signature.
bool is_archive_record(const uint8_t* data, size_t size);

// Reads an extended header: absent when it does not begin with the
// signature, damaged when it breaks a rule, good (and *record filled)
// otherwise.
RecordState parse_archive_record(const uint8_t* data, size_t size, ArchiveRecord* record);
