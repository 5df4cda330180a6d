#include "decode/fast_loop.h"

#include <algorithm>
#include <cstring>

#include "decode/fast_tables.h"
#include "format/bits.h"

namespace decoder {

void copy_near_match(uint8_t* dst, uint32_t back, uint32_t length) {
    const uint8_t* src = dst - back;
    if (back == 1) {
        uint64_t v = 0x0101010101010101ull * src[0];
        for (uint32_t k = 0; k < length; k += 8) std::memcpy(dst + k, &v, 8);
    } else if (back >= 8) {
        copy8(dst, src);
        copy8(dst + 8, src + 8);
        copy8(dst + 16, src + 16);
        copy8(dst + 24, src + 24);
        for (uint32_t k = 32; k < length; k += 8) copy8(dst + k, src + k);
    } else {
        // 2 to 7 back: the first back bytes of a word read there are in
        // place, so words are stored back bytes apart.
        uint8_t* const end = dst + length;
        do {
            copy8(dst, src);
            dst += back;
            src += back;
        } while (dst < end);
    }
}

namespace {

// Every byte value, and room for a 32-byte copy from any of them: the
// source of a literal copied as a match.
struct LiteralBytes {
    uint8_t at[256 + 32];
    constexpr LiteralBytes() : at() {
        for (int i = 0; i < 256 + 32; ++i) at[i] = static_cast<uint8_t>(i);
    }
};
constexpr LiteralBytes literal_bytes;

// a for a literal entry, else b, by a conditional move: whether a symbol is
// a literal or a match is what a branch predictor guesses worst. (Compilers
// keep a branch for the plain expression.)
DOZADAV_ALWAYS_INLINE uintptr_t if_literal(uint64_t e, uintptr_t a, uintptr_t b) {
#if defined(__x86_64__)
    asm("testl %[flag], %k[e]\n\tcmovnzq %[a], %[b]"
        : [b] "+r"(b)
        : [a] "r"(a), [e] "r"(e), [flag] "i"(entry_literal)
        : "cc");
    return b;
#else
    uintptr_t mask = 0 - static_cast<uintptr_t>((e >> 14) & 1);
    return b ^ ((a ^ b) & mask);
#endif
}

// The steps that the block's symbols and the staged input allow for
// certain, counted down instead of checking both every step. A step takes
// one symbol and at most 16 + 31 = 47 bits: with a refill loading 8 bytes
// from where the valid bits end, S steps read no further than
// (47 S + 63) / 8 + 8 bytes past p, which 6 S + 16 bytes cover.
inline uint32_t steps_allowed(uint32_t symbols_left, const uint8_t* p, const uint8_t* end) {
    ptrdiff_t bytes = end - p - 16;
    if (bytes < 6) return 0;
    return std::min(symbols_left, static_cast<uint32_t>(std::min<ptrdiff_t>(bytes / 6, 1 << 20)));
}

// The fast loop of the bulk input: one symbol a step while the block, the
// output and the staged input have room for one more. Literals and matches
// that come with their distance (the common symbols) take one path, without
// a branch on which: a literal is copied as a match of length 1 from
// literal_bytes, 16 + its code bits back by its entry, and writes 31 bytes
// beyond as any match may. Other symbols (sub-table codes, lengths whose
// distance is looked up), distances under 16 and bad data leave that path.
// A step that starts before the window's end may end up to 256 bytes past
// it (and copy 31 more): into the next window, or into the slack after the
// line's last. Until the history is full, a distance must also stay within
// the bytes of the entry.
//
// Bits: a refill leaves at least 56 valid bits in acc. A step starts with
// e looked up; a common symbol takes at most 26 bits (11 of codes, 15
// extra), so the next entry is looked up before the refill, which then
// does not delay it. A length that looks its distance up takes at most 16
// bits, its distance 31.
//
// The bit count is kept in the low 6 bits of nbits only: whole entries are
// subtracted from it (consume), and what their upper bits take from the
// bits above is never read.
//
// The loop stays one function: split into force-inlined steps (each symbol
// kind, the bit state as a struct) it decodes the same, but GCC 12 then
// keeps the loop's end and the block's count on the stack, one instruction
// more a symbol, about 1.5 % more a byte.
template <bool history_full>
DOZADAV_ALWAYS_INLINE Step fast_loop_body(BulkInput& in, DecoderState& st, Output& o, int32_t& remaining) {
    uint64_t acc = in.acc;
    uint32_t nbits = static_cast<uint32_t>(in.nbits);
    const uint8_t* p = in.p;
    const uint8_t* const in_end = in.end;
    uint8_t* const win = o.win;
    uint8_t* out = win + o.pos;
    uint8_t* const start = out;
    uint8_t* const out_stop = std::min(win + o.flush_at, out + std::max<int32_t>(remaining - step_output, 0));
    // The block's symbols left are left_base less the bytes written since
    // start: a literal is one byte, and each match adds its length - 1 to
    // left_base. No count per literal.
    uint32_t left_base = st.block_left;
    auto symbols_left = [&] { return left_base - static_cast<uint32_t>(out - start); };
    const uint64_t* const lt = st.fast_literal;
    const uint64_t* const dt = st.fast_distance;
    uint8_t* const history_start = win + window_size;
    Step result = Step::go_on;

    auto refill = [&] {
        uint64_t w;
        std::memcpy(&w, p, 8);
        w = byte_swap64(w);
        acc |= w >> (nbits & 63);
        p += (~nbits >> 3) & 7;  // the whole bytes that fit: 7 - (bits / 8)
        nbits |= 56;
    };
    auto consume = [&](uint64_t e) {
        acc <<= (e & 63);
        nbits -= static_cast<uint32_t>(e);
    };
    constexpr int lshift = 64 - fast_literal_bits;
    constexpr uint32_t far = 16;  // the nearest distance copied by 16-byte words

    uint32_t steps = steps_allowed(symbols_left(), p, in_end);
    if (out < out_stop && steps > 0) {
        refill();
        uint64_t e = lt[acc >> lshift];
        for (;;) {
            if (e & (entry_literal | entry_with_distance)) [[likely]] {
                uint64_t before = acc;
                consume(e);
                uint32_t back = back_of(e, before);
                uint32_t more = static_cast<uint32_t>(e >> 16) & 0xFF;  // length - 1
                auto src = reinterpret_cast<const uint8_t*>(
                    if_literal(e, reinterpret_cast<uintptr_t>(literal_bytes.at + entry_byte(e)),
                               reinterpret_cast<uintptr_t>(out - back)));
                // Until the history is full the entry's bytes bound a
                // match; a literal has nothing to check.
                uint32_t reach = history_full ? 0 : static_cast<uint32_t>(if_literal(e, 0, back));
                uint64_t next = lt[acc >> lshift];
                refill();
                if (back - far <= static_cast<uint32_t>(window_size) - far &&
                    (history_full || reach <= static_cast<uint32_t>(out - history_start))) [[likely]] {
                    copy_far_match(out, src, more + 1);
                } else {
                    if (back > static_cast<uint32_t>(window_size) ||
                        (!history_full && back > static_cast<uint32_t>(out - history_start))) {
                        left_base -= 1;  // the match counts as one symbol
                        result = Step::bad_data;
                        break;
                    }
                    copy_near_match(out, back, more + 1);
                }
                left_base += more;
                out += more + 1;
                e = next;
            } else {
                if (e & entry_subtable) {
                    e = lt[((e >> 16) & 0xFFFF) +
                           static_cast<uint32_t>((acc << fast_literal_bits) >> (64 - ((e >> 8) & 0xF)))];
                    if (e & entry_literal) {
                        consume(e);
                        *out++ = entry_byte(e);
                        e = lt[acc >> lshift];
                        refill();
                        goto next_step;
                    }
                }
                consume(e);
                uint64_t d = dt[acc >> (64 - fast_distance_bits)];
                if (d & entry_subtable)
                    d = dt[((d >> 16) & 0xFFFF) +
                           static_cast<uint32_t>((acc << fast_distance_bits) >> (64 - ((d >> 8) & 0xF)))];
                uint32_t back = back_of(d, acc);
                consume(static_cast<uint32_t>(d));
                refill();
                uint32_t length = entry_length(e);
                e = lt[acc >> lshift];
                if (back > static_cast<uint32_t>(window_size) ||
                    (!history_full && back > static_cast<uint32_t>(out - history_start))) {
                    left_base -= 1;
                    result = Step::bad_data;
                    break;
                }
                copy_match(out, back, length);
                left_base += length - 1;
                out += length;
            }
        next_step:
            if (out >= out_stop) break;
            if (--steps == 0) {
                steps = steps_allowed(symbols_left(), p, in_end);
                if (steps == 0) break;
            }
        }
    }
    in.acc = acc;
    in.nbits = static_cast<int>(nbits & 63);
    in.p = p;
    remaining -= static_cast<int32_t>(out - start);
    o.pos = static_cast<size_t>(out - win);
    st.block_left = symbols_left();
    return result;
}

// The fast loop built twice: for any x86-64 processor, and for those with
// BMI2 and MOVBE, where shifts by a count in any register (shlx, shrx) spare
// the moves into cl and the refill's load swaps the bytes on the way (about
// 3 % on binaries). Chosen at run time.
template <bool history_full>
__attribute__((noinline)) Step fast_loop_plain(BulkInput& in, DecoderState& st, Output& o, int32_t& remaining) {
    return fast_loop_body<history_full>(in, st, o, remaining);
}

#if defined(__x86_64__)
template <bool history_full>
DOZADAV_TARGET("bmi,bmi2,movbe")
__attribute__((noinline)) Step fast_loop_bmi2(BulkInput& in, DecoderState& st, Output& o, int32_t& remaining) {
    return fast_loop_body<history_full>(in, st, o, remaining);
}
const bool has_bmi2 = DOZADAV_CPU_SUPPORTS("bmi2") && cpu_has_movbe();
#endif

}  // namespace

template <bool history_full>
Step fast_loop(BulkInput& in, DecoderState& st, Output& o, int32_t& remaining) {
#if defined(__x86_64__)
    if (has_bmi2) return fast_loop_bmi2<history_full>(in, st, o, remaining);
#endif
    return fast_loop_plain<history_full>(in, st, o, remaining);
}

template Step fast_loop<false>(BulkInput&, DecoderState&, Output&, int32_t&);
template Step fast_loop<true>(BulkInput&, DecoderState&, Output&, int32_t&);

}  // namespace decoder
