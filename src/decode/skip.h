// Passing over the data of the current entry.
#pragma once

#include <cstdint>

struct Stream;

// Moves the archive stream past what is left of the entry's data
// (header.compressed_size bytes).
void skip_entry_data();
// Moves s count bytes forward: short distances are read, longer ones sought.
void skip_forward(Stream* s, int64_t count);
