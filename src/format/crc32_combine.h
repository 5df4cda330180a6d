// Joining CRC-32 values: the CRC of A followed by B from the CRCs of A and
// of B and the length of B, so that pieces checked on several threads give
// the CRC of the whole.
#pragma once

#include <cstdint>

uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);
