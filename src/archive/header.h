// Reading archive headers: the byte-wise search and the header reader.
//
// The layout is described in format/format.h; the fields are parsed by
// format/header.h.
#pragma once

#include <cstdint>

#include "format/format.h"

struct Stream;

constexpr int64_t search_bound = 100000;


int read_byte(Stream* s);
uint16_t read_word(Stream* s);
uint32_t read_dword(Stream* s);
long read_block_crc(unsigned char* buffer, long count, Stream* s);
int64_t find_header(bool search_all, Stream* s);
int read_header(bool is_main, Stream* s, const char* archive_name);
