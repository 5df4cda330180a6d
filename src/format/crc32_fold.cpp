#include "format/crc32_fold.h"

#include "format/bits.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CRC32_FOLD_X86 1
#endif
#if defined(__aarch64__)
#include <arm_acle.h>
#include <arm_neon.h>
#define CRC32_FOLD_ARM 1
#endif

namespace {

#if defined(CRC32_FOLD_X86) || defined(CRC32_FOLD_ARM)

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

#endif

#ifdef CRC32_FOLD_X86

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

#ifdef CRC32_FOLD_ARM

// The CRC32X instruction and its narrower forms compute the reflected
// CRC-32 of 0xEDB88320 on the raw register, as the byte table does: one
// doubleword a step, then the tail in a word, a halfword and a byte.
DOZADAV_TARGET("+crc") uint32_t update_armv8_crc(uint32_t reg, const uint8_t* p, size_t n) {
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        reg = __crc32d(reg, w);
        p += 8;
        n -= 8;
    }
    if (n >= 4) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        reg = __crc32w(reg, w);
        p += 4;
        n -= 4;
    }
    if (n >= 2) {
        uint16_t h;
        std::memcpy(&h, p, 2);
        reg = __crc32h(reg, h);
        p += 2;
        n -= 2;
    }
    if (n) reg = __crc32b(reg, *p);
    return reg;
}

// Short runs, the folded lane's reduction and the tail of a PMULL fold: by
// the CRC32 instructions where the processor has them (nearly every one
// with PMULL does), else by the byte table.
uint32_t update_short_arm(uint32_t reg, const uint8_t* p, size_t n) {
    static const bool has_crc32 = cpu_has_arm_feature(HWCAP_CRC32);
    return has_crc32 ? update_armv8_crc(reg, p, n) : crc32_slicing(reg, p, n);
}

// The fold of update_pclmul with PMULL: a lane is a uint64x2_t loaded
// little-endian, lane 0 the low qword, so the bit order and the multipliers
// are the ones described above.
#define PMULL_TARGET DOZADAV_TARGET("+crypto")

PMULL_TARGET inline uint64x2_t fold_lane(uint64x2_t a, uint64x2_t k) {
    poly128_t low = vmull_p64(vgetq_lane_u64(a, 0), vgetq_lane_u64(k, 0));
    poly128_t high = vmull_high_p64(vreinterpretq_p64_u64(a), vreinterpretq_p64_u64(k));
    return veorq_u64(vreinterpretq_u64_p128(low), vreinterpretq_u64_p128(high));
}

PMULL_TARGET inline uint64x2_t multipliers(Fold f) { return vcombine_u64(vcreate_u64(f.low), vcreate_u64(f.high)); }

PMULL_TARGET inline uint64x2_t load16(const uint8_t* p) { return vreinterpretq_u64_u8(vld1q_u8(p)); }

PMULL_TARGET uint32_t update_pmull(uint32_t reg, const uint8_t* p, size_t n) {
    if (n < 64) return update_short_arm(reg, p, n);
    uint64x2_t x0 = veorq_u64(load16(p), vcombine_u64(vcreate_u64(reg), vcreate_u64(0)));
    uint64x2_t x1 = load16(p + 16), x2 = load16(p + 32), x3 = load16(p + 48);
    p += 64;
    n -= 64;
    const uint64x2_t k512 = multipliers(fold_512);
    while (n >= 64) {
        x0 = veorq_u64(fold_lane(x0, k512), load16(p));
        x1 = veorq_u64(fold_lane(x1, k512), load16(p + 16));
        x2 = veorq_u64(fold_lane(x2, k512), load16(p + 32));
        x3 = veorq_u64(fold_lane(x3, k512), load16(p + 48));
        p += 64;
        n -= 64;
    }
    const uint64x2_t k128 = multipliers(fold_128);
    uint64x2_t x = veorq_u64(fold_lane(x0, k128), x1);
    x = veorq_u64(fold_lane(x, k128), x2);
    x = veorq_u64(fold_lane(x, k128), x3);
    while (n >= 16) {
        x = veorq_u64(fold_lane(x, k128), load16(p));
        p += 16;
        n -= 16;
    }
    uint8_t lane[16];
    vst1q_u8(lane, vreinterpretq_u8_u64(x));
    return update_short_arm(update_short_arm(0, lane, 16), p, n);
}

#endif  // CRC32_FOLD_ARM

}  // namespace

const char* crc32_kind_name(Crc32Kind kind) {
    switch (kind) {
    case Crc32Kind::slicing: return "slicing-by-8";
    case Crc32Kind::pclmul: return "pclmulqdq";
    case Crc32Kind::vpclmul: return "vpclmulqdq";
    case Crc32Kind::armv8_crc: return "armv8-crc32";
    case Crc32Kind::pmull: return "pmull";
    }
    return "?";
}

bool crc32_kind_runs(Crc32Kind kind) {
    switch (kind) {
    case Crc32Kind::slicing: return true;
#ifdef CRC32_FOLD_X86
    case Crc32Kind::pclmul: return DOZADAV_CPU_SUPPORTS("pclmul") && DOZADAV_CPU_SUPPORTS("sse4.1");
    case Crc32Kind::vpclmul:
        return crc32_kind_runs(Crc32Kind::pclmul) && DOZADAV_CPU_SUPPORTS("vpclmulqdq") && DOZADAV_CPU_SUPPORTS("avx2");
#endif
#ifdef CRC32_FOLD_ARM
    case Crc32Kind::armv8_crc: return cpu_has_arm_feature(HWCAP_CRC32);
    case Crc32Kind::pmull: return cpu_has_arm_feature(HWCAP_PMULL);
#endif
    default: return false;
    }
}

// The widest fold the processor has: on Arm the PMULL fold (four lanes
// side by side, where a run of CRC32 instructions waits for each one's
// result; it also asks the fewest instructions a byte), else the CRC32
// instructions alone.
Crc32Kind crc32_best_kind() {
    constexpr Crc32Kind preferred[] = {Crc32Kind::vpclmul, Crc32Kind::pclmul, Crc32Kind::pmull, Crc32Kind::armv8_crc};
    for (Crc32Kind kind : preferred)
        if (crc32_kind_runs(kind)) return kind;
    return Crc32Kind::slicing;
}

Crc32Update crc32_update_of(Crc32Kind kind) {
    if (!crc32_kind_runs(kind)) return crc32_slicing;
    switch (kind) {
#ifdef CRC32_FOLD_X86
    case Crc32Kind::vpclmul: return update_vpclmul;
    case Crc32Kind::pclmul: return update_pclmul;
#endif
#ifdef CRC32_FOLD_ARM
    case Crc32Kind::armv8_crc: return update_armv8_crc;
    case Crc32Kind::pmull: return update_pmull;
#endif
    default: return crc32_slicing;
    }
}
