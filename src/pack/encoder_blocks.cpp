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
#include <cmath>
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
    // Each symbol's code and its length in one word: code << 8 | bits.
    uint32_t literal[literal_count];
    uint32_t distance[distance_count];
    for (int s = 0; s < literal_count; ++s) literal[s] = uint32_t{code.literal_code[s]} << 8 | code.literal_bits[s];
    for (int j = 0; j < distance_count; ++j)
        distance[j] = uint32_t{code.distance_code[j]} << 8 | code.distance_bits[j];
    // A token takes at most 16 + 16 + 14 bits: 6 bytes.
    reserve_bits(w, n * 6 + 8);
    for (size_t i = 0; i < n; ++i) {
        uint32_t t = tokens[i];
        unsigned s = token_symbol(t);
        put_bits(w, literal[s] >> 8, literal[s] & 0xFF);
        if (s < 256) {
            // A literal takes at most 16 bits, so up to three go between
            // two flushes: a run of literals costs a third of the stores.
            for (int more = 0; more < 2 && i + 1 < n && token_symbol(tokens[i + 1]) < 256; ++more) {
                unsigned next = token_symbol(tokens[++i]);
                put_bits(w, literal[next] >> 8, literal[next] & 0xFF);
            }
            flush_bits(w);
            continue;
        }
        // The distance symbol's code, then the value's bits below its
        // leading 1.
        unsigned d = token_distance(t);
        unsigned j = distance_symbol(d);
        unsigned extra = distance_extra_bits(j);
        put_bits(w, (distance[j] >> 8) << extra | (d & ((1u << extra) - 1u)), (distance[j] & 0xFF) + extra);
        flush_bits(w);
    }
}

uint64_t block_bits(const SymbolCounts& counts, size_t n) {
    BlockCode code;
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

void write_block(BitWriter& w, const uint32_t* tokens, size_t n) {
    SymbolCounts counts;
    count_symbols(tokens, n, counts);
    write_block(w, tokens, n, counts);
}

namespace {

// Block ends are chosen among the multiples of a grain of tokens: at most
// this many grains per stretch of tokens, each at least min_grain long.
constexpr size_t max_grains = 128;
constexpr size_t min_grain = 256;
constexpr int cut_symbols = literal_count + distance_count;

// Estimated header bits of a block: a base and a share per used symbol.
// The share is fitted over the blocks of text and binaries; the base is set
// below the fit, which gives the smaller output: a block parsed again under
// its own codes gains more than the estimate knows.
constexpr double header_base_bits = 200;
constexpr double header_bits_per_symbol = 2.4;

}  // namespace

// c * log2(c) for the symbol counts of a block.
const float* count_log_table() {
    static const std::vector<float> table = [] {
        std::vector<float> t(max_block_symbols + 1);
        for (size_t c = 1; c < t.size(); ++c) {
            double x = static_cast<double>(c);
            t[c] = static_cast<float>(x * std::log2(x));
        }
        return t;
    }();
    return table.data();
}

namespace {

// The symbol counts of a run of tokens and their estimated bits, kept up
// to date as tokens join or leave it (header base left out).
struct RunEstimate {
    uint32_t counts[cut_symbols] = {};
    uint32_t literals = 0, distances = 0;
    int used = 0;
    double sum = 0;  // of count * log2(count)

    void count(unsigned sym, int by, const float* nlog) {
        uint32_t& c = counts[sym];
        sum -= nlog[c];
        used -= c != 0;
        c = static_cast<uint32_t>(static_cast<int>(c) + by);
        sum += nlog[c];
        used += c != 0;
    }
    void add(uint32_t token, int by, const float* nlog) {
        unsigned sym = token_symbol(token);
        count(sym, by, nlog);
        literals = static_cast<uint32_t>(static_cast<int>(literals) + by);
        if (sym >= 256) {
            count(literal_count + distance_symbol(token_distance(token)), by, nlog);
            distances = static_cast<uint32_t>(static_cast<int>(distances) + by);
        }
    }
    double bits(const float* nlog) const {
        return nlog[literals] + nlog[distances] - sum + header_bits_per_symbol * used;
    }
};

// Moves every end between two blocks to the token, within a grain of it,
// where the estimate of the two blocks is least.
void refine_ends(const uint32_t* tokens, std::vector<size_t>& ends, size_t grain, const float* nlog) {
    for (size_t k = 0; k + 1 < ends.size(); ++k) {
        size_t p = k ? ends[k - 1] : 0, q = ends[k], r = ends[k + 1];
        size_t lo = std::max({p + 1, q > grain ? q - grain : 0, r > max_block_symbols ? r - max_block_symbols : 0});
        size_t hi = std::min({r - 1, q + grain, p + max_block_symbols});
        if (lo >= hi) continue;
        RunEstimate left, right;
        for (size_t i = p; i < lo; ++i) left.add(tokens[i], 1, nlog);
        for (size_t i = lo; i < r; ++i) right.add(tokens[i], 1, nlog);
        double best = left.bits(nlog) + right.bits(nlog);
        size_t best_at = lo;
        for (size_t at = lo; at < hi; ++at) {
            left.add(tokens[at], 1, nlog);
            right.add(tokens[at], -1, nlog);
            double bits = left.bits(nlog) + right.bits(nlog);
            if (bits < best) {
                best = bits;
                best_at = at + 1;
            }
        }
        ends[k] = best_at;
    }
}

}  // namespace

std::vector<size_t> cheapest_cut(const uint32_t* tokens, size_t n) {
    if (n == 0) return {};
    size_t grain = std::max(min_grain, (n + max_grains - 1) / max_grains);
    size_t grains = (n + grain - 1) / grain;
    size_t reach = max_block_symbols / grain;  // grains per block at most
    // The symbols of each grain with their counts, as count << 10 | symbol.
    std::vector<uint32_t> items;
    std::vector<size_t> grain_items(grains + 1, 0);
    {
        uint32_t counts[cut_symbols] = {};
        for (size_t g = 0; g < grains; ++g) {
            size_t first = items.size();
            for (size_t i = g * grain; i < std::min(n, (g + 1) * grain); ++i) {
                unsigned sym = token_symbol(tokens[i]);
                if (counts[sym]++ == 0) items.push_back(sym);
                if (sym >= 256) {
                    unsigned d = literal_count + distance_symbol(token_distance(tokens[i]));
                    if (counts[d]++ == 0) items.push_back(d);
                }
            }
            for (size_t k = first; k < items.size(); ++k) {
                uint32_t sym = items[k];
                items[k] = counts[sym] << 10 | sym;
                counts[sym] = 0;
            }
            grain_items[g + 1] = items.size();
        }
    }
    std::vector<size_t> ends = cheapest_runs(items.data(), grain_items.data(), grains, reach);
    for (size_t& end : ends) end = std::min(n, end * grain);
    refine_ends(tokens, ends, grain, count_log_table());
    return ends;
}

std::vector<size_t> cheapest_runs(const uint32_t* items, const size_t* grain_items, size_t grains, size_t reach) {
    // best[b]: the least estimate for the first b grains, the last block
    // starting at grain start[b]. For each b the blocks ending there grow
    // one grain at a time towards the front, their counts kept up to date.
    const float* nlog = count_log_table();
    std::vector<double> best(grains + 1, 0.0);
    std::vector<size_t> start(grains + 1, 0);
    uint32_t counts[cut_symbols] = {};
    for (size_t b = 1; b <= grains; ++b) {
        best[b] = -1;
        uint32_t literals = 0, distances = 0;
        int used = 0;
        double sum = 0;
        size_t a = b;
        do {
            --a;
            for (size_t k = grain_items[a]; k < grain_items[a + 1]; ++k) {
                uint32_t sym = items[k] & 1023u, add = items[k] >> 10;
                uint32_t& c = counts[sym];
                used += c == 0;
                sum += nlog[c + add] - nlog[c];
                c += add;
                (sym < literal_count ? literals : distances) += add;
            }
            double data = nlog[literals] + nlog[distances] - sum;
            double bits = best[a] + data + header_base_bits + header_bits_per_symbol * used;
            if (best[b] < 0 || bits < best[b]) {
                best[b] = bits;
                start[b] = a;
            }
            // A block that starts before a costs at least best[a] + data:
            // one code for more symbols costs at least as much as the codes
            // of its parts, and its header does not shrink.
            if (best[a] + data >= best[b]) break;
        } while (a > 0 && b - a < reach);
        for (size_t k = grain_items[a]; k < grain_items[b]; ++k) counts[items[k] & 1023u] = 0;
    }
    std::vector<size_t> ends;
    for (size_t b = grains; b > 0; b = start[b]) ends.push_back(b);
    std::reverse(ends.begin(), ends.end());
    return ends;
}

void write_blocks(BitWriter& w, const uint32_t* tokens, size_t n, std::vector<size_t>* ends) {
    // Equal parts of at most a block's symbols each.
    size_t parts = (n + max_block_symbols - 1) / max_block_symbols;
    size_t at = 0;
    for (size_t k = 1; k <= parts; ++k) {
        size_t end = n * k / parts;
        write_block(w, tokens + at, end - at);
        if (ends) ends->push_back(end);
        at = end;
    }
}
