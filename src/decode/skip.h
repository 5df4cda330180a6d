// Passing over an entry's data.
#pragma once

#include <cstdint>

struct Stream;

// Moves the archive stream past what is left of the current entry's data
// (header.compressed_size bytes).
void skip_entry_data();
// Moves s past size bytes of entry data (a 32-bit count).
void skip_data(Stream* s, int32_t size);
// Moves s count bytes forward: short distances are read, longer ones sought.
void skip_forward(Stream* s, int64_t count);
