// The encoder's output type, shared by the encoder's interface and the bit
// writer that fills it.
#pragma once

#include <cstdint>
#include <vector>

// Bits, most significant first within each byte; the unused low bits of the
// last byte are zero.
struct BitStream {
    std::vector<uint8_t> bytes;
    uint64_t bit_count = 0;
};
