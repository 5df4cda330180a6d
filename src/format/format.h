// The constants of the archive format, shared by the module and the packer.
// The header's fields, parser and writer are in format/header.h, the methods
// in format/methods.h, the garble step in format/garble.h.
//
// One header on disk (all integers little-endian):
//   0      1  id 0x60
//   1      1  id 0xEA
//   2      2  basic-header size B (0 = end of archive, nothing follows)
//   4      B  basic header
//   4+B    4  CRC-32 of the basic header
//   8+B    2  size E of the first extended header (0 = none)
//   10+B   E  extended header, then its 4-byte CRC; repeated until a size of 0
//
// The basic header: first_size, archiver_version, min_version, host_os,
// flags, method, file_type, garble_modifier (bytes 0..7), date_time (8),
// compressed_size (12; the modification date in a main header), original_size
// (16), file_crc (20), name_offset (24), file_mode (26), host_data (28),
// ext_position (30, with flag 0x08 only); the name at first_size, NUL
// terminated, then the comment, NUL terminated.
#pragma once

#include <cstdint>

// The two id bytes, and the same pair read as one little-endian word.
constexpr uint8_t header_id_first = 0x60;
constexpr uint8_t header_id_second = 0xEA;
constexpr uint16_t header_id = 0xEA60;

// Where the name starts in a basic header: after the fixed fields, which end
// 4 bytes later when ext_position is present.
constexpr int first_size_plain = 30;
constexpr int first_size_continuation = 34;
// The largest basic header the module reads.
constexpr int max_basic_size = 2600;

// Header flag bits.
enum : uint8_t {
    flag_garbled = 0x01,
    flag_volume = 0x04,      // continues in the next volume
    flag_ext_file = 0x08,    // continuation; offset 30 present
    flag_path_sym = 0x10,    // '/' separators in the name
    flag_backup = 0x20,      // shown by the listing only
};

// File types.
enum : int16_t {
    type_binary = 0,
    type_text = 1,
    type_comment = 2,
    type_directory = 3,
    type_label = 4,
};

// Host systems; only entries made on MS-DOS carry DOS attributes and names
// with their bare-name offset computed by the reader.
constexpr uint8_t host_msdos = 0;

// DOS file attributes (file_mode of an MS-DOS entry).
enum : uint16_t {
    attribute_read_only = 0x01,
    attribute_hidden = 0x02,
    attribute_system = 0x04,
    attribute_directory = 0x10,
    attribute_archive = 0x20,
};

// The methods are listed in format/methods.h. The compressed stream of
// methods 1 to 3:
constexpr int window_size = 26624;
constexpr int literal_symbols = 510;   // 0..255 literals, 256..509 lengths 3..256
constexpr int distance_symbols = 17;
constexpr int length_symbols = 19;     // the code-length alphabet
