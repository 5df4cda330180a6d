// Writing OBZ archives: main headers, local headers with every field
// settable, entry data and the end marker. Used by obzpack and by the tests,
// which build damaged and unusual archives with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The fields of one basic header (see format/format.h for the layout).
struct HeaderFields {
    uint8_t archiver_version = 11;
    uint8_t min_version = 1;
    uint8_t host_os = 0;
    uint8_t flags = 0;
    uint8_t method = 0;
    uint8_t file_type = 0;
    uint8_t garble_modifier = 0;
    uint32_t date_time = 0;
    uint32_t compressed_size = 0;  // main header: modification date
    uint32_t original_size = 0;
    uint32_t file_crc = 0;
    uint16_t name_offset = 0;
    uint16_t file_mode = 0;
    uint16_t host_data = 0;
    int32_t ext_position = 0;      // written when flags has 0x08
    std::string name;              // as stored
    std::string comment;
    std::vector<Bytes> extended_headers;
    // For tests: a first_size other than 30/34, a wrong header CRC.
    int first_size_override = -1;
    bool corrupt_crc = false;
};

// The whole header: id, size, basic header, CRC, extended headers, 0.
Bytes encode_header(const HeaderFields& fields);
// The end-of-archive marker 60 EA 00 00.
Bytes end_marker();

// The DOS packed date-time of a host time (local time).
uint32_t dos_date_time_from_unix(int64_t unix_time);
