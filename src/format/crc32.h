// Crc32: the standard CRC-32 (reflected polynomial 0xEDB88320, initial value
// and final XOR 0xFFFFFFFF) with one run-wide register. Headers, entry data
// and the names of files carried across volumes are all checked with it.
#pragma once

#include <cstddef>
#include <cstdint>

void crc32_make_table();
void crc32_reset();
void crc32_update(const void* bytes, size_t count);
void crc32_update_text(const char* text);
uint32_t crc32_value();     // register XOR 0xFFFFFFFF
uint32_t crc32_register();  // the raw register, without the final XOR

// The raw register at the start, the register after more bytes (without
// touching the run-wide one), and the run-wide register set to a raw value:
// for bytes checked off the run's own thread.
constexpr uint32_t crc32_start_register = 0xFFFFFFFFu;
uint32_t crc32_continue(uint32_t reg, const void* bytes, size_t count);
void crc32_set_register(uint32_t reg);

// A CRC of a whole buffer with its own register; for the archive writer.
uint32_t crc32_of(const void* bytes, size_t count);
