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

// The kinds of update; the processor decides which can run. On x86 the
// carry-less folds (PCLMULQDQ, and VPCLMULQDQ over two lanes a register);
// on 64-bit Arm the CRC32 instructions (8 bytes a step, the same polynomial
// and register form) and the PMULL fold with the x86 fold's multipliers,
// whose short runs and tail take the CRC32 instructions where they exist.
enum class Crc32Kind { slicing, pclmul, vpclmul, armv8_crc, pmull };
constexpr Crc32Kind crc32_kinds[] = {Crc32Kind::slicing, Crc32Kind::pclmul, Crc32Kind::vpclmul,
                                     Crc32Kind::armv8_crc, Crc32Kind::pmull};
const char* crc32_kind_name(Crc32Kind kind);
bool crc32_kind_runs(Crc32Kind kind);  // this processor has what the kind needs
Crc32Kind crc32_best_kind();           // the one the run-wide update uses

// The update of a kind (slicing when the kind cannot run here).
using Crc32Update = uint32_t (*)(uint32_t reg, const uint8_t* bytes, size_t count);
Crc32Update crc32_update_of(Crc32Kind kind);
