// Reading archive headers: the byte-wise search and the header reader.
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

struct Stream;

constexpr int max_basic_size = 2600;
constexpr int64_t search_bound = 100000;

// The search end of the current volume, measured by the first search; the
// driver clears it (sets -1) when it opens a volume.
extern int64_t search_end;
// Where the search bound counts from: 0 for an MZ image and later volumes, the
// end of the load image for a native executable.
extern int64_t search_base;

int read_byte(Stream* s);
uint16_t read_word(Stream* s);
uint32_t read_dword(Stream* s);
long read_block_crc(unsigned char* buffer, long count, Stream* s);
int64_t find_header(bool search_all, Stream* s);
int read_header(bool is_main, Stream* s, const char* archive_name);
