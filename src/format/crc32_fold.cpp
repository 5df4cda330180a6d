#include "format/crc32_fold.h"

#include "format/bits.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CRC32_FOLD_X86 1
#endif

namespace {

#ifdef CRC32_FOLD_X86

// Bit order. A 128-bit lane loaded little-endian from 16 data bytes holds
// the first data bit (bit 0 of byte 0) in its bit 0, and a CRC treats that
// bit as the highest power: lane bit k stands for x^(127-k). The low 64
// bits are thus the high half of the polynomial. A carry-less product of
// two such 64-bit halves lands one place low (bit k stands for x^(126-k)),
// so every multiplier below is x^(n-1) mod P for a shift by x^n.
//
// Folding a lane A forward by D bits over the data that follows:
//   A * x^D = A_low64 * x^(64+D) + A_high64 * x^D   (mod P)
// each term a 64 x 32-bit product that fits the lane again.

// x^n mod P (P = 0x104C11DB7), bit-reflected into the high half of a
// 64-bit multiplier.
constexpr uint64_t power(unsigned n) {
    uint64_t v = 1;
    for (unsigned i = 0; i < n; ++i) {
        v <<= 1;
        if (v & 0x100000000ull) v ^= 0x104C11DB7ull;
    }
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i)
        if (v & (1ull << i)) r |= 1u << (31 - i);
    return static_cast<uint64_t>(r) << 32;
}

// Multipliers for a fold by D bits: low qword x^(64+D-1), high qword x^(D-1).
struct Fold {
    uint64_t low, high;
};
constexpr Fold fold_of(unsigned d) { return Fold{power(64 + d - 1), power(d - 1)}; }
constexpr Fold fold_128 = fold_of(128);
constexpr Fold fold_256 = fold_of(256);
constexpr Fold fold_512 = fold_of(512);
constexpr Fold fold_1024 = fold_of(1024);

DOZADAV_TARGET("pclmul,sse4.1") inline __m128i fold_lane(__m128i a, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

DOZADAV_TARGET("pclmul,sse4.1") inline __m128i multipliers(Fold f) {
    return _mm_set_epi64x(static_cast<long long>(f.high), static_cast<long long>(f.low));
}

DOZADAV_TARGET("pclmul,sse4.1") inline __m128i load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Reduces a lane that ends the data to the register and runs the tail.
DOZADAV_TARGET("pclmul,sse4.1") uint32_t finish(__m128i a, const uint8_t* tail, size_t count) {
    alignas(16) uint8_t lane[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), a);
    return crc32_slicing(crc32_slicing(0, lane, 16), tail, count);
}

// Folds whole 16-byte lanes from a into x, the lane that ends at p.
DOZADAV_TARGET("pclmul,sse4.1") __m128i fold_singles(__m128i x, const uint8_t*& p, size_t& n) {
    const __m128i k128 = multipliers(fold_128);
    while (n >= 16) {
        x = _mm_xor_si128(fold_lane(x, k128), load16(p));
        p += 16;
        n -= 16;
    }
    return x;
}

// Four lanes side by side, 64 bytes a step, then one lane.
DOZADAV_TARGET("pclmul,sse4.1") uint32_t update_pclmul(uint32_t reg, const uint8_t* p, size_t n) {
    if (n < 64) return crc32_slicing(reg, p, n);
    // The register enters as the first 32 data bits XORed with it.
    __m128i x0 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = load16(p + 16), x2 = load16(p + 32), x3 = load16(p + 48);
    p += 64;
    n -= 64;
    const __m128i k512 = multipliers(fold_512);
    while (n >= 64) {
        x0 = _mm_xor_si128(fold_lane(x0, k512), load16(p));
        x1 = _mm_xor_si128(fold_lane(x1, k512), load16(p + 16));
        x2 = _mm_xor_si128(fold_lane(x2, k512), load16(p + 32));
        x3 = _mm_xor_si128(fold_lane(x3, k512), load16(p + 48));
        p += 64;
        n -= 64;
    }
    const __m128i k128 = multipliers(fold_128);
    __m128i x = _mm_xor_si128(fold_lane(x0, k128), x1);
    x = _mm_xor_si128(fold_lane(x, k128), x2);
    x = _mm_xor_si128(fold_lane(x, k128), x3);
    x = fold_singles(x, p, n);
    return finish(x, p, n);
}

#define VPCLMUL_TARGET DOZADAV_TARGET("vpclmulqdq,avx2,pclmul,sse4.1")

VPCLMUL_TARGET inline __m256i fold_pair(__m256i a, __m256i k) {
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(a, k, 0x00), _mm256_clmulepi64_epi128(a, k, 0x11));
}

VPCLMUL_TARGET inline __m256i multipliers2(Fold f) {
    return _mm256_set_epi64x(static_cast<long long>(f.high), static_cast<long long>(f.low),
                             static_cast<long long>(f.high), static_cast<long long>(f.low));
}

VPCLMUL_TARGET inline __m256i load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Four 32-byte registers of two lanes each, 128 bytes a step; then one
// register, then its two lanes folded into one.
VPCLMUL_TARGET uint32_t update_vpclmul(uint32_t reg, const uint8_t* p, size_t n) {
    if (n < 256) return update_pclmul(reg, p, n);
    __m256i y0 = _mm256_xor_si256(load32(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(reg))));
    __m256i y1 = load32(p + 32), y2 = load32(p + 64), y3 = load32(p + 96);
    p += 128;
    n -= 128;
    const __m256i k1024 = multipliers2(fold_1024);
    while (n >= 128) {
        y0 = _mm256_xor_si256(fold_pair(y0, k1024), load32(p));
        y1 = _mm256_xor_si256(fold_pair(y1, k1024), load32(p + 32));
        y2 = _mm256_xor_si256(fold_pair(y2, k1024), load32(p + 64));
        y3 = _mm256_xor_si256(fold_pair(y3, k1024), load32(p + 96));
        p += 128;
        n -= 128;
    }
    const __m256i k256 = multipliers2(fold_256);
    __m256i y = _mm256_xor_si256(fold_pair(y0, k256), y1);
    y = _mm256_xor_si256(fold_pair(y, k256), y2);
    y = _mm256_xor_si256(fold_pair(y, k256), y3);
    while (n >= 32) {
        y = _mm256_xor_si256(fold_pair(y, k256), load32(p));
        p += 32;
        n -= 32;
    }
    __m128i x = _mm_xor_si128(fold_lane(_mm256_castsi256_si128(y), multipliers(fold_128)),
                              _mm256_extracti128_si256(y, 1));
    x = fold_singles(x, p, n);
    return finish(x, p, n);
}

#endif  // CRC32_FOLD_X86

}  // namespace

Crc32Kind crc32_best_kind() {
#ifdef CRC32_FOLD_X86
    if (DOZADAV_CPU_SUPPORTS("vpclmulqdq") && DOZADAV_CPU_SUPPORTS("avx2")) return Crc32Kind::vpclmul;
    if (DOZADAV_CPU_SUPPORTS("pclmul") && DOZADAV_CPU_SUPPORTS("sse4.1")) return Crc32Kind::pclmul;
#endif
    return Crc32Kind::slicing;
}

Crc32Update crc32_update_of(Crc32Kind kind) {
#ifdef CRC32_FOLD_X86
    Crc32Kind best = crc32_best_kind();
    if (kind == Crc32Kind::vpclmul && best == Crc32Kind::vpclmul) return update_vpclmul;
    if (kind != Crc32Kind::slicing && best != Crc32Kind::slicing) return update_pclmul;
#else
    (void)kind;
#endif
    return crc32_slicing;
}
