// CRC-32 by carry-less multiplication: the data is folded 16 (or 32) bytes
// at a time into a 128-bit remainder, which the byte table then reduces to
// the 32-bit register. The register keeps the meaning of the table-driven
// form (reflected, no final XOR), so the two can be mixed on one stream.
#pragma once

#include <cstddef>
#include <cstdint>

// The table-driven update (slicing-by-8); the portable form and the one
// that finishes every folded run.
uint32_t crc32_slicing(uint32_t reg, const uint8_t* bytes, size_t count);

// The kinds of update, fastest last; the processor decides which can run.
enum class Crc32Kind { slicing, pclmul, vpclmul };
Crc32Kind crc32_best_kind();

// The update of a kind (slicing when the kind cannot run here).
using Crc32Update = uint32_t (*)(uint32_t reg, const uint8_t* bytes, size_t count);
Crc32Update crc32_update_of(Crc32Kind kind);
