// The decoding driver: stored copy or decoder, the output sink, progress.
#pragma once

#include <cstddef>
#include <cstdint>

void decode_entry();
void copy_stored();
void sink_write(const uint8_t* bytes, size_t count);
// The same without the CRC: bytes whose CRC is already in the register.
void sink_put(const uint8_t* bytes, size_t count);
void show_progress(int32_t done);
void report_memory();

extern int32_t progress_total;
extern int32_t progress_last;
