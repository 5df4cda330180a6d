// Blocks of the stream: the symbol count, the codes, the symbols.
//
// A block starts with 16 bits N (0 for 65536), then the code-length
// alphabet's lengths, the literal/length lengths coded with it, the distance
// lengths, then N literal/length symbols, each match's followed by its
// distance symbol and extra bits. A small alphabet's lengths go out as
// 5 bits n and n lengths in a 3-bit form (0 to 6 as they are; 7 and more as
// 111, a 1 per step above 7 and a closing 0), the code-length alphabet with
// a 2-bit count of zeros after its third length; an alphabet with a single
// used symbol as n = 0 and the symbol. The literal/length lengths go out as
// 9 bits n and n code-length symbols: 0 a zero, 1 a run of 3 to 18 zeros
// (4 bits more), 2 a run of 20 to 531 (9 bits more), 3 to 18 a length of
// 1 to 16; or n = 0 and 9 bits of the single symbol.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pack/encoder_internal.h"

namespace {

// Puts a value of up to 32 bits and writes out the whole bytes, for the
// block header, whose items come one at a time.
inline void put_flushed(BitWriter& w, uint32_t value, unsigned n) {
    put_bits(w, value, n);
    flush_bits(w);
}

void put_short_length(BitWriter& w, unsigned len) {
    if (len < 7) {
        put_flushed(w, len, 3);
        return;
    }
    unsigned ones = len - 7;
    put_flushed(w, (7u << ones | ((1u << ones) - 1u)) << 1, 3 + ones + 1);
}

int used_symbols(const uint32_t* freq, int n, int* only) {
    int used = 0;
    for (int i = 0; i < n; ++i)
        if (freq[i]) {
            ++used;
            *only = i;
        }
    return used;
}

// A small alphabet (code lengths or distances), with the 2-bit zero run
// after the third length when `special` is set.
void put_aux_code(BitWriter& w, const uint32_t* freq, const uint8_t* lengths, int count, bool special) {
    int only = 0;
    if (used_symbols(freq, count, &only) <= 1) {
        put_flushed(w, static_cast<uint32_t>(only), 10);
        return;
    }
    int n = count;
    while (n > 0 && lengths[n - 1] == 0) --n;
    put_flushed(w, static_cast<uint32_t>(n), 5);
    int i = 0;
    while (i < n) {
        put_short_length(w, lengths[i]);
        ++i;
        if (special && i == 3) {
            int z = 0;
            while (z < 3 && i + z < n && lengths[i + z] == 0) ++z;
            put_flushed(w, static_cast<uint32_t>(z), 2);
            i += z;
        }
    }
}

struct LengthRun {
    uint8_t symbol;
    uint16_t extra;
};

// The literal/length lengths as code-length symbols; returns their number.
int length_runs(const uint8_t* lengths, int n, LengthRun* runs) {
    int count = 0;
    int i = 0;
    while (i < n) {
        if (lengths[i]) {
            runs[count++] = {static_cast<uint8_t>(lengths[i] + 2), 0};
            ++i;
            continue;
        }
        int r = 0;
        while (i + r < n && lengths[i + r] == 0) ++r;
        i += r;
        while (r > 0) {
            if (r >= 20) {
                int take = std::min(r, 531);
                if (r - take > 0 && r - take < 3 && take > 20) take -= 3;  // leave a run, not single zeros
                runs[count++] = {2, static_cast<uint16_t>(take - 20)};
                r -= take;
            } else if (r >= 3) {
                int take = std::min(r, 18);
                runs[count++] = {1, static_cast<uint16_t>(take - 3)};
                r -= take;
            } else {
                runs[count++] = {0, 0};
                --r;
            }
        }
    }
    return count;
}

void write_header(BitWriter& w, size_t n, const SymbolCounts& counts, const BlockCode& code) {
    // At most 16 + 2 * (5 + 19 * 13 + 2) + 9 + 510 * 25 bits.
    reserve_bits(w, 2048);
    put_flushed(w, static_cast<uint32_t>(n & 0xFFFF), 16);
    int lit_only = 0;
    if (used_symbols(counts.literal, literal_count, &lit_only) > 1) {
        int lit_n = literal_count;
        while (lit_n > 0 && code.literal_bits[lit_n - 1] == 0) --lit_n;
        LengthRun runs[literal_count];
        int run_count = length_runs(code.literal_bits, lit_n, runs);
        uint32_t cl_freq[length_code_count] = {};
        uint8_t cl_len[length_code_count] = {};
        uint16_t cl_codes[length_code_count] = {};
        for (int k = 0; k < run_count; ++k) ++cl_freq[runs[k].symbol];
        int cl_only = 0;
        if (used_symbols(cl_freq, length_code_count, &cl_only) > 1)
            limited_code_lengths(cl_freq, length_code_count, max_code_bits, cl_len);
        assign_codes(cl_len, length_code_count, cl_codes);
        put_aux_code(w, cl_freq, cl_len, length_code_count, true);
        put_flushed(w, static_cast<uint32_t>(lit_n), 9);
        for (int k = 0; k < run_count; ++k) {
            const LengthRun& r = runs[k];
            unsigned extra_bits = r.symbol == 1 ? 4 : r.symbol == 2 ? 9 : 0;
            put_flushed(w, static_cast<uint32_t>(cl_codes[r.symbol]) << extra_bits | r.extra,
                        cl_len[r.symbol] + extra_bits);
        }
    } else {
        put_flushed(w, 0, 10);  // no code-length alphabet either
        put_flushed(w, static_cast<uint32_t>(lit_only), 18);
    }
    put_aux_code(w, counts.distance, code.distance_bits, distance_count, false);
}

}  // namespace

void count_symbols(const uint32_t* tokens, size_t n, SymbolCounts& counts) {
    counts = SymbolCounts{};
    for (size_t i = 0; i < n; ++i) {
        unsigned s = token_symbol(tokens[i]);
        ++counts.literal[s];
        if (s >= 256) ++counts.distance[distance_symbol(token_distance(tokens[i]))];
    }
}

void make_block_code(const SymbolCounts& counts, BlockCode& code) {
    // A single used symbol is sent without a code and costs no bits.
    int only = 0;
    std::memset(code.literal_bits, 0, sizeof code.literal_bits);
    std::memset(code.distance_bits, 0, sizeof code.distance_bits);
    if (used_symbols(counts.literal, literal_count, &only) > 1)
        limited_code_lengths(counts.literal, literal_count, max_code_bits, code.literal_bits);
    if (used_symbols(counts.distance, distance_count, &only) > 1)
        limited_code_lengths(counts.distance, distance_count, max_code_bits, code.distance_bits);
    assign_codes(code.literal_bits, literal_count, code.literal_code);
    assign_codes(code.distance_bits, distance_count, code.distance_code);
}

void write_block(BitWriter& w, const uint32_t* tokens, size_t n, const SymbolCounts& counts) {
    BlockCode code;
    make_block_code(counts, code);
    write_header(w, n, counts, code);
    // Each symbol's code and its length in one word: code << 8 | bits. The
    // distance table has one more entry, of no bits, that literals use, so
    // that every token takes the same steps.
    uint32_t literal[literal_count];
    uint32_t distance[distance_count + 1];
    for (int s = 0; s < literal_count; ++s) literal[s] = uint32_t{code.literal_code[s]} << 8 | code.literal_bits[s];
    for (int j = 0; j < distance_count; ++j)
        distance[j] = uint32_t{code.distance_code[j]} << 8 | code.distance_bits[j];
    distance[distance_count] = 0;
    // A token takes at most 16 + 16 + 14 bits: 6 bytes.
    reserve_bits(w, n * 6 + 8);
    for (size_t i = 0; i < n; ++i) {
        uint32_t t = tokens[i];
        unsigned s = token_symbol(t);
        put_bits(w, literal[s] >> 8, literal[s] & 0xFF);
        // The distance symbol's code, then the value's bits below its
        // leading 1 (a literal's distance value is 0: no extra bits).
        unsigned d = token_distance(t);
        unsigned j = s >= 256 ? distance_symbol(d) : distance_count;
        unsigned extra = distance_extra_bits(distance_symbol(d));
        put_bits(w, (distance[j] >> 8) << extra | (d & ((1u << extra) - 1u)), (distance[j] & 0xFF) + extra);
        flush_bits(w);
    }
}

void write_block(BitWriter& w, const uint32_t* tokens, size_t n) {
    SymbolCounts counts;
    count_symbols(tokens, n, counts);
    write_block(w, tokens, n, counts);
}

namespace {

// The bits a block of these tokens takes: its header, written aside, and
// its symbols under its own codes.
uint64_t block_bits(const uint32_t* tokens, size_t n) {
    SymbolCounts counts;
    BlockCode code;
    count_symbols(tokens, n, counts);
    make_block_code(counts, code);
    uint64_t bits = 0;
    for (int s = 0; s < literal_count; ++s) bits += uint64_t{counts.literal[s]} * code.literal_bits[s];
    for (int j = 0; j < distance_count; ++j)
        bits += uint64_t{counts.distance[j]} * (code.distance_bits[j] + distance_extra_bits(static_cast<unsigned>(j)));
    BitStream aside;
    BitWriter w = open_bits(aside);
    write_header(w, n, counts, code);
    close_bits(w);
    return bits + aside.bit_count;
}

// The cheapest cut of tokens[0, n) into blocks by halving, at most `levels`
// times; fills `ends` with the blocks' ends (relative to tokens) and
// returns their bits.
uint64_t cheapest_cut(const uint32_t* tokens, size_t n, int levels, size_t offset, std::vector<size_t>& ends) {
    size_t mark = ends.size();
    uint64_t whole = n <= max_block_symbols ? block_bits(tokens, n) : UINT64_MAX;
    if (levels == 0 || n < 2 * 4096) {
        if (whole == UINT64_MAX) {  // too long for one block: halves
            uint64_t bits = cheapest_cut(tokens, n / 2, 0, offset, ends);
            return bits + cheapest_cut(tokens + n / 2, n - n / 2, 0, offset + n / 2, ends);
        }
        ends.push_back(offset + n);
        return whole;
    }
    uint64_t halves = cheapest_cut(tokens, n / 2, levels - 1, offset, ends);
    halves += cheapest_cut(tokens + n / 2, n - n / 2, levels - 1, offset + n / 2, ends);
    if (halves < whole) return halves;
    ends.resize(mark);
    ends.push_back(offset + n);
    return whole;
}

}  // namespace

std::vector<size_t> cheapest_cut(const uint32_t* tokens, size_t n, int levels) {
    std::vector<size_t> ends;
    cheapest_cut(tokens, n, levels, 0, ends);
    return ends;
}

void write_cut_blocks(BitWriter& w, const uint32_t* tokens, size_t n, int levels) {
    size_t at = 0;
    for (size_t end : cheapest_cut(tokens, n, levels)) {
        write_block(w, tokens + at, end - at);
        at = end;
    }
}
