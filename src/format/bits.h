// The compiler intrinsics of the module and the packer in one place: byte
// swaps, bit scans, the byte order that word-at-a-time loops assume, forced
// inlining and code for processor features chosen at run time. (The vector
// instructions themselves are used where they serve: the CRC-32 folds, the
// CR LF copy of the streams, the optimal parser's least sum.) GCC and Clang
// (the MinGW compilers included) provide them.
#pragma once

#include <cstdint>

// Word-at-a-time loops load little-endian words with memcpy.
constexpr bool little_endian_host = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

inline uint64_t byte_swap64(uint64_t x) { return __builtin_bswap64(x); }
// The count of zero bits above the highest set bit; x must not be 0.
inline unsigned leading_zeros32(uint32_t x) { return static_cast<unsigned>(__builtin_clz(x)); }
// The count of zero bits below the lowest set bit; x must not be 0.
inline unsigned trailing_zeros64(uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)); }

// For the inner steps of the decoder, which must be inlined into its loop.
#define DOZADAV_ALWAYS_INLINE inline __attribute__((always_inline))

// Code built for processor features the build does not assume, chosen at run
// time by what the processor says it supports (the feature names are the
// compiler's: "pclmul,sse4.1" on x86, "+crc" on Arm; DOZADAV_CPU_SUPPORTS is
// x86 only, Arm asks cpu_has_arm_feature).
#define DOZADAV_TARGET(features) __attribute__((target(features)))
#define DOZADAV_CPU_SUPPORTS(feature) (__builtin_cpu_init(), __builtin_cpu_supports(feature))

// A hint to the processor inside a loop that waits for another thread.
inline void cpu_spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
// MOVBE (a load or store that swaps the bytes), which not every compiler's
// __builtin_cpu_supports knows: CPUID leaf 1, ECX bit 22.
inline bool cpu_has_movbe() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_MOVBE) != 0;
}
#endif

#if defined(__aarch64__)
#include <sys/auxv.h>
// What the kernel says the processor has: a HWCAP_ bit of AT_HWCAP
// (HWCAP_CRC32, HWCAP_PMULL).
inline bool cpu_has_arm_feature(unsigned long hwcap_bit) { return (getauxval(AT_HWCAP) & hwcap_bit) != 0; }
#endif
