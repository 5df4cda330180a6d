// The CRC-32 that the tests check the module's against: zlib's where the
// build has zlib, else the bit-at-a-time definition (reflected polynomial
// 0xEDB88320, initial value and final XOR 0xFFFFFFFF), which shares no
// table or fold with the code under test.
#pragma once

#include <cstddef>
#include <cstdint>

#if DOZADAV_HAVE_ZLIB
#include <zlib.h>
#endif

inline uint32_t oracle_crc32(const uint8_t* bytes, size_t count) {
#if DOZADAV_HAVE_ZLIB
    return static_cast<uint32_t>(::crc32(0L, bytes, static_cast<uInt>(count)));
#else
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) {
        reg ^= bytes[i];
        for (int k = 0; k < 8; ++k) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return reg ^ 0xFFFFFFFFu;
#endif
}
