// The block header: a 16-bit symbol count, the code of the code-length
// alphabet, the literal/length code, the distance code. Read through either
// bit input; for the bulk input the fast tables of complete codes are built
// and canonical tables that nothing reads yet are left pending.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "decode/bit_inputs.h"
#include "decode/canonical_tables.h"
#include "decode/decoder_state.h"
#include "decode/fast_tables.h"

namespace decoder {

template <class In>
unsigned take_bits(In& in, int n) {
    if (n <= 0) return 0;
    in.ensure();
    unsigned v = in.peek16() >> (16 - n);
    in.consume(n);
    return v;
}

// One symbol by a canonical table and its tree; no_symbol for bad data.
template <class In>
unsigned reference_symbol(In& in, const DecoderState& st, const uint16_t* table, int shift, unsigned alphabet,
                          const uint8_t* lengths, int first_bit) {
    in.ensure();
    unsigned w = in.peek16();
    unsigned symbol = table[w >> shift];
    if (symbol >= alphabet) symbol = walk_tree(st.tree, symbol, alphabet, w, first_bit);
    if (symbol == no_symbol) return symbol;
    in.consume(lengths[symbol]);
    return symbol;
}

// Whether no code is longer than the small alphabets' table.
inline bool fits_aux_table(const LengthCounts& counts) {
    uint32_t longer = 0;
    for (int len = aux_table_bits + 1; len <= 16; ++len) longer |= counts.per_length[len];
    return longer == 0;
}

// A small alphabet's code; sets single to the symbol of the one-symbol form.
template <class In>
bool read_aux_lengths(In& in, DecoderState& st, int count, int count_bits, int special_index, int& single) {
    single = -1;
    int n = static_cast<int>(take_bits(in, count_bits));
    if (n == 0) {
        unsigned c = take_bits(in, count_bits);
        if (c >= static_cast<unsigned>(count)) return false;
        std::memset(st.aux_lengths, 0, static_cast<size_t>(count));
        for (int i = 0; i < aux_table_size; ++i) st.aux_table[i] = static_cast<uint16_t>(c);
        st.aux_table_zeros = false;
        st.aux_pending = 0;
        single = static_cast<int>(c);
        return true;
    }
    if (n > count) return false;
    LengthCounts counts;
    int i = 0;
    while (i < n) {
        in.ensure();
        unsigned w = in.peek16();
        int c = static_cast<int>(w >> 13);
        if (c == 7) {
            // 7 and a one bit for each step above it, up to a zero.
            c += std::countl_one(static_cast<uint16_t>(w << 3));
            if (c > 16) return false;
        }
        in.consume(c < 7 ? 3 : c - 3);
        st.aux_lengths[i++] = static_cast<uint8_t>(c);
        ++counts.per_length[c];
        if (i == special_index) {
            int z = static_cast<int>(take_bits(in, 2));
            for (; z > 0 && i < count; --z) st.aux_lengths[i++] = 0;
        }
    }
    for (; i < count; ++i) st.aux_lengths[i] = 0;
    counts.per_length[0] = 0;
    // A complete code fills the whole table; any other builds on it.
    bool complete = complete_code(counts);
    if (st.aux_table_zeros && !complete) std::memset(st.aux_table, 0, sizeof st.aux_table);
    st.aux_table_zeros = false;
    if (!complete) build_pending_aux_table(st);
    st.aux_pending = 0;
    st.aux_counts = counts;
    if constexpr (In::bulk) {
        if (complete && fits_aux_table(counts)) {
            std::memcpy(st.pending_aux, st.aux_lengths, static_cast<size_t>(count));
            st.aux_pending = count;
            if (count == length_symbols) build_length_code(st);
            return true;
        }
    }
    return build_code_table(st.tree, count, st.aux_lengths, aux_table_bits, st.aux_table, aux_table_size);
}

// Reads n literal/length code lengths (or fewer, the last run may end past
// n) into symbol_lengths, lists them by length and counts them; i ends past
// the last one. Each length is a code-length symbol c, taken by
// next_symbol(bits) as what it means (meaning_of_length_symbol; no_symbol
// for bad data): 0 one zero length, 1 a run of 3 + 4 bits zeros, 2 a run
// of 20 + 9 bits, 3 to 18 the length c - 2.

template <int per_top_up, class Bits, class Next>
bool read_coded_lengths(Bits& bits, DecoderState& st, int n, LengthCounts& counts, int& i, Next next_symbol) {
    uint8_t* lengths = st.symbol_lengths;
    // One length or run; false for bad data.
    auto one = [&] {
        unsigned m = next_symbol(bits);
        if (m == no_symbol) return false;
        if (!(m & zero_run)) {
            // One length, 0 or 1 to 16, without a branch on which: the zeros
            // are counted too, and the count dropped at the end.
            unsigned len = m;
            uint16_t rank = counts.per_length[len];
            st.symbols_by_length[len][rank] = static_cast<uint16_t>(i);
            counts.per_length[len] = static_cast<uint16_t>(rank + 1);
            lengths[i++] = static_cast<uint8_t>(len);
        } else {
            int run_bits = m & long_run ? 9 : 4;
            int run = static_cast<int>(bits.peek16() >> (16 - run_bits)) + (m & long_run ? 20 : 3);
            bits.consume(run_bits);
            if (i + run > literal_symbols) return false;
            // A short run clears 32 lengths where they fit: those past it
            // are written again, by the lengths that follow or as the zeros
            // after the last.
            if (i + 32 <= literal_symbols && run <= 32) std::memset(lengths + i, 0, 32);
            else std::memset(lengths + i, 0, static_cast<size_t>(run));
            i += run;
        }
        return true;
    };
    // The bits of per_top_up codes and their runs at a time.
    while (i < n) {
        bits.top_up();
        if (!one()) return false;
        if constexpr (per_top_up >= 2) {
            if (i >= n) break;
            if (!one()) return false;
        }
        if constexpr (per_top_up >= 3) {
            if (i >= n) break;
            if (!one()) return false;
        }
    }
    counts.per_length[0] = 0;
    return true;
}

// What a code-length symbol means, by the canonical table and its tree (as
// reference_symbol, here in line).
template <class Bits>
unsigned canonical_length_symbol(Bits& bits, const DecoderState& st) {
    unsigned w = bits.peek16();
    unsigned c = st.aux_table[w >> (16 - aux_table_bits)];
    if (c >= static_cast<unsigned>(length_symbols)) {
        c = walk_tree(st.tree, c, length_symbols, w, 15 - aux_table_bits);
        if (c == no_symbol) return c;
    }
    bits.consume(st.aux_lengths[c]);
    return meaning_of_length_symbol[c];
}

// The literal/length code; sets single to the symbol of the one-symbol form.
template <class In>
bool read_symbol_lengths(In& in, DecoderState& st, int& single) {
    single = -1;
    int n = static_cast<int>(take_bits(in, 9));
    if (n == 0) {
        unsigned c = take_bits(in, 9);
        if (c >= static_cast<unsigned>(literal_symbols)) return false;
        std::memset(st.symbol_lengths, 0, sizeof st.symbol_lengths);
        st.pending_single = static_cast<uint16_t>(c);
        st.literal_table = LiteralTable::pending_single;
        if constexpr (!In::bulk) build_pending_literal_table(st);
        single = static_cast<int>(c);
        return true;
    }
    if (n > literal_symbols) return false;
    // The lengths are counted as they come, for the fast table.
    LengthCounts counts;
    int i = 0;
    bool good;
    if constexpr (In::bulk) {
        HeldBits bits(in);
        if (st.aux_pending) {
            good = read_coded_lengths<3>(bits, st, n, counts, i, [&st](HeldBits& b) {
                unsigned e = st.length_code[b.peek16() >> (16 - aux_table_bits)];
                b.consume(static_cast<int>(e & 63));
                return e >> 8;
            });
        } else {
            good = read_coded_lengths<2>(bits, st, n, counts, i,
                                         [&st](HeldBits& b) { return canonical_length_symbol(b, st); });
        }
        bits.sync();
    } else {
        good = read_coded_lengths<1>(in, st, n, counts, i, [&st](In& b) { return canonical_length_symbol(b, st); });
    }
    if (!good) return false;
    st.literal_counts = counts;
    for (; i < literal_symbols; ++i) st.symbol_lengths[i] = 0;
    if constexpr (In::bulk) {
        if (complete_code(counts)) {
            std::memcpy(st.pending_lengths, st.symbol_lengths, sizeof st.pending_lengths);
            st.literal_table = LiteralTable::pending_code;
            return true;
        }
        build_pending_literal_table(st);
    }
    return build_code_table(st.tree, literal_symbols, st.symbol_lengths, literal_table_bits, st.symbol_table,
                            literal_table_size);
}

// The fast form of a code: complete codes, and the one-symbol form (a symbol
// of no bits). False when the code is neither.
template <class Entry, class Make, class Build>
bool derive_fast(const LengthCounts& counts, int single, int main_bits, Entry* table, Make make, Build build) {
    if (single >= 0) {
        Entry e = make(static_cast<unsigned>(single), 0, 0);
        for (int i = 0; i < (1 << main_bits); ++i) table[i] = e;
        return true;
    }
    if (!complete_code(counts)) return false;
    return build();
}

template <class In>
__attribute__((noinline)) bool read_block_header(In& in, DecoderState& st) {
    unsigned n = take_bits(in, 16);
    st.block_left = n ? n : 65536u;
    int single = -1, dist_single = -1;
    if (!read_aux_lengths(in, st, length_symbols, 5, 3, single)) return false;
    if (!read_symbol_lengths(in, st, single)) return false;
    if (!read_aux_lengths(in, st, distance_symbols, 5, -1, dist_single)) return false;
    if constexpr (In::bulk) {
        // A code that is not complete (the format lets some pass) keeps to
        // the canonical tables for the whole block, and so does a distance
        // code of one symbol: the fast loop reads a distance's code and extra
        // bits as one number of at least one bit. The distance table comes
        // first: length entries take distances from it.
        st.fast_ready =
            dist_single < 0 &&
            derive_fast(st.aux_counts, dist_single, fast_distance_bits, st.fast_distance, distance_entry,
                        [&] { return build_distance_fast(st); }) &&
            derive_fast(st.literal_counts, single, fast_literal_bits, st.fast_literal, literal_entry,
                        [&] { return build_literal_fast(st); });
        if (!st.fast_ready) {
            build_pending_literal_table(st);
            build_pending_aux_table(st);
        }
    }
    return true;
}

}  // namespace decoder
