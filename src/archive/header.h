// Reading archive headers: the byte-wise search and the header reader.
//
// The layout is described in format/format.h.
#pragma once

#include <cstdint>

#include "format/format.h"

struct Stream;
struct ArchiveHeader;
struct AheadHeader;
struct AheadFile;

constexpr int64_t search_bound = 100000;


int read_byte(Stream* s);
uint16_t read_word(Stream* s);
uint32_t read_dword(Stream* s);
long read_block_crc(unsigned char* buffer, long count, Stream* s);
int64_t find_header(bool search_all, Stream* s);
int read_header(bool is_main, Stream* s, const char* archive_name);
// The fields of a basic header (its size bytes after the size word, CRC
// checked): the fixed fields, the name as the module uses it, the comment.
// Reads nothing else and touches no run-wide record.
void parse_basic_header(const unsigned char* bytes, unsigned size, ArchiveHeader& h);
// The local header at pos of the archive file, read at its offset and
// parsed by parse_basic_header, for the decoding ahead of x: false at the
// end of the archive and wherever the header is not one the reader would
// take as it stands (bad id or CRC, cut short).
bool peek_local_header(AheadFile& archive, int64_t pos, AheadHeader* out);
