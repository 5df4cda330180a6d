// One archive header of the format (layout in format/format.h): its fields,
// the parser of its bytes and the writer of them, shared by the module's
// reader (archive/header.cpp, which reads them from the archive stream), the
// worker that decodes ahead (decode/ahead.cpp, from the bytes it read at its
// own offsets) and the packer (pack/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/format.h"

// The fixed fields of a basic header, in the types the reader takes them
// in: method and file type are one byte each, read into 16 bits; the
// compressed size counts as a signed 32-bit number. The start values are
// what obzpack writes unless told otherwise.
struct BasicHeader {
    uint8_t first_size = 0;        // offset 0: where the name starts (writing: 0 = the plain size)
    uint8_t archiver_version = 11; // offset 1
    uint8_t min_version = 1;       // offset 2
    uint8_t host_os = 0;           // offset 3: 0 MS-DOS, 1 PRIMOS, 2 UNIX, 3 AMIGA, 4 MAC-OS
    uint8_t flags = 0;             // offset 4
    int16_t method = 0;            // offset 5 (format/methods.h)
    int16_t file_type = 0;         // offset 6: 0 binary, 1 text, 2 comment, 3 dir, 4 label
    uint8_t garble_modifier = 0;   // offset 7 (format/garble.h)
    uint32_t date_time = 0;        // offset 8, DOS packed
    int32_t compressed_size = 0;   // offset 12; in a main header the modification date
    uint32_t original_size = 0;    // offset 16
    uint32_t file_crc = 0;         // offset 20
    uint16_t name_offset = 0;      // offset 24
    uint16_t file_mode = 0;        // offset 26
    uint16_t host_data = 0;        // offset 28
    int32_t ext_position = 0;      // offset 30 with flag_ext_file, else 0
};

// A whole header: the basic header's fields, its name and comment as
// stored, and the data of its extended headers.
struct HeaderFields : BasicHeader {
    std::string name;
    std::string comment;
    std::vector<std::vector<uint8_t>> extended_headers;
    // For tests: the header written with a wrong CRC.
    bool corrupt_crc = false;
};

// The id and the size word that begin every header.
constexpr size_t header_lead_size = 4;

// The size B of the basic header from the lead at lead: -1 when the id is
// wrong or B is larger than max_basic_size, 0 for the end marker.
int basic_header_size(const uint8_t* lead);

// Whether the 4 bytes after the size bytes of a basic header are its CRC-32.
bool basic_header_crc_matches(const uint8_t* bytes, size_t size);

// The fixed fields of a basic header of size bytes (bytes past a short one
// read as 0); ext_position only with flag_ext_file.
void parse_basic_fields(const uint8_t* bytes, size_t size, BasicHeader& out);

// Where the name and the comment of a basic header lie: each from its
// offset up to its NUL, bounded by the end of the size bytes (a length of 0
// where it would start at or past their end).
struct HeaderTexts {
    size_t name_at = 0, name_length = 0;
    size_t comment_at = 0, comment_length = 0;
};
HeaderTexts basic_header_texts(const uint8_t* bytes, size_t size, uint8_t first_size);

// The size word of the extended header at bytes (0 ends them); a header
// of size E takes 2 + E + 4 bytes.
uint16_t extended_header_size(const uint8_t* bytes);
constexpr size_t extended_header_crc_size = 4;

// The whole header at the start of available bytes: fields, name and
// comment as stored, the extended headers' data. What the bytes held.
enum class HeaderParse { header, end_marker, not_header, bad_crc, cut_short };
HeaderParse parse_header(const uint8_t* bytes, size_t available, HeaderFields* out, size_t* length);

// The bytes of a whole header: id, size, basic header, CRC, extended
// headers each with its CRC, and the 0 that ends them. first_size 0 is
// written as 30, or 34 with flag_ext_file.
std::vector<uint8_t> encode_header(const HeaderFields& fields);

// The end-of-archive marker 60 EA 00 00.
std::vector<uint8_t> end_marker();
