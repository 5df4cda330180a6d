// Reading archive headers: the byte-wise search and the header reader.
//
// The layout is described in format/format.h.
#pragma once

#include <cstdint>

#include "format/format.h"

struct Stream;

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
