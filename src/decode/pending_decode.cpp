// Placeholders until the decoder and testing land.
#include <cstdlib>
#include "decode/bit_reader.h"
#include "decode/decode_entry.h"
#include "decode/garble.h"
#include "decode/huffman.h"
#include "entries/testing.h"

// Defines the decoding and testing functions with the state they share, but a call to any function
// here except display_name ends the process through std::abort.
BitReader bit_reader;
// extract_entry zeroes this before decode_entry, so one entry's position never carries into the
// next.
size_t garble_cursor = 0;
int32_t progress_total = 0;
int32_t progress_last = 0;
void bits_begin() { std::abort(); }
void fill_bits(int) { std::abort(); }
unsigned get_bits(int) { std::abort(); }
uint8_t ungarble_byte(uint8_t) { std::abort(); }
void ungarble_buffer(uint8_t*, size_t) { std::abort(); }
void decode_huffman() { std::abort(); }
void decode_entry() { std::abort(); }
void copy_stored() { std::abort(); }
void sink_write(const uint8_t*, size_t) { std::abort(); }
void show_progress(int32_t) { std::abort(); }
void report_memory() { std::abort(); }
int test_entry() { std::abort(); }
int check_entry_supported() { std::abort(); }
void skip_entry() { std::abort(); }
void skip_entry_data() { std::abort(); }
void skip_forward(Stream*, int64_t) { std::abort(); }
// Hands back the caller's own pointer, not a copy: the result of display_name(path.c_str()) is
// valid only while path is unchanged.
const char* display_name(const char* name) { return name; }
