// The encoder of methods 1 to 3, segment by segment.
//
// A segment is parsed into literals and matches (3 to 256 bytes, distance 1
// to 26624, never before its dictionary) with hash chains: method 1 uses
// long chains with lazy evaluation followed by a parse that minimises the
// coded size under the block's own codes, method 2 medium chains with lazy
// evaluation, method 3 short chains and the first match found. The
// dictionary's positions enter the chains before the segment's first byte
// is parsed, so matches reach into it. The tokens go out in blocks, each
// with optimal length-limited Huffman codes (at most 16 bits) sent in the
// stream's own code-length format, most significant bit first.
#include "pack/encoder.h"

#include <algorithm>
#include <cstring>

#include "pack/bit_writer.h"
#include "pack/encoder_internal.h"

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the match length count assumes little-endian loads");

// How many bytes from `from` on agree at a and b, up to limit; eight at a
// time while the limit allows.
inline int common_length(const uint8_t* a, const uint8_t* b, int from, int limit) {
    int len = from;
    while (len + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (x != y) return len + (__builtin_ctzll(x ^ y) >> 3);
        len += 8;
    }
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

// ---------------------------------------------------------------------------
// The matcher: positions count from the start of the dictionary, so no
// candidate lies before it.
constexpr int hash_bits = 15;
constexpr int hash_size = 1 << hash_bits;
constexpr int chain_size = 32768;  // above the window, so chains within it stay intact

struct Matcher {
    const uint8_t* data;
    int64_t size;
    std::vector<int64_t> head;
    std::vector<int64_t> prev;
    int max_chain;
    int nice;

    Matcher(const uint8_t* d, int64_t n, int chain, int nice_length)
        : data(d), size(n), head(hash_size, -1), prev(chain_size, -1), max_chain(chain), nice(nice_length) {}

    static unsigned hash_at(const uint8_t* p) {
        uint32_t v = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        return (v * 2654435761u) >> (32 - hash_bits);
    }
    void insert(int64_t pos) {
        if (pos + static_cast<int64_t>(min_match) > size) return;
        unsigned h = hash_at(data + pos);
        prev[pos & (chain_size - 1)] = head[h];
        head[h] = pos;
    }
    // The longest match at pos better than best (inserted already); sets
    // *distance_value.
    int longest(int64_t pos, int best, int chain, int* distance_value) const {
        int64_t max_len = std::min<int64_t>(max_match, size - pos);
        if (max_len < min_match) return 0;
        if (best >= max_len) return 0;
        int found = 0;
        const uint8_t* here = data + pos;
        int64_t lowest = pos - window_size;
        int64_t cand = prev[pos & (chain_size - 1)];
        while (cand >= 0 && cand >= lowest && chain-- > 0) {
            const uint8_t* there = data + cand;
            if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
                int len = common_length(there, here, 2, static_cast<int>(max_len));
                if (len > best) {
                    best = len;
                    found = len;
                    *distance_value = static_cast<int>(pos - cand - 1);
                    if (len >= nice || len >= max_len) break;
                }
            }
            cand = prev[cand & (chain_size - 1)];
        }
        return found >= static_cast<int>(min_match) ? found : 0;
    }
};

struct Params {
    int max_chain;
    int nice;
    int max_lazy;   // no lazy search after a match this long (0: first match wins)
    int good;       // a match this long shortens the next search
    int too_far;    // a 3-byte match further back than this is not worth it
    bool optimal;   // reparse each block by cost
    int candidate_chain;  // chain length of the match search of that reparse
};

Params params_of(int method) {
    switch (method) {
    case 1: return {64, 128, 32, 16, 4096, true, 128};
    case 2: return {128, 128, 32, 8, 2048, false, 0};
    default: return {16, 32, 0, 4, 1024, false, 0};
    }
}

// Lazy or first-match parse of data[begin, size); the positions before
// begin are the dictionary.
std::vector<uint32_t> parse(const uint8_t* data, int64_t begin, int64_t size, const Params& p) {
    std::vector<uint32_t> tokens;
    tokens.reserve(static_cast<size_t>((size - begin) / 3 + 16));
    Matcher m(data, size, p.max_chain, p.nice);
    for (int64_t k = 0; k < begin; ++k) m.insert(k);
    if (p.max_lazy == 0) {
        int64_t pos = begin;
        while (pos < size) {
            m.insert(pos);
            int dist = 0;
            int len = m.longest(pos, min_match - 1, p.max_chain, &dist);
            if (len == static_cast<int>(min_match) && dist >= p.too_far) len = 0;
            if (len >= static_cast<int>(min_match)) {
                tokens.push_back(match_token(static_cast<unsigned>(len), static_cast<unsigned>(dist)));
                for (int64_t k = pos + 1; k < pos + len; ++k) m.insert(k);
                pos += len;
            } else {
                tokens.push_back(literal_token(data[pos]));
                ++pos;
            }
        }
        return tokens;
    }
    int prev_len = 0, prev_dist = 0;
    bool pending = false;  // data[pos - 1] waits for a decision
    int64_t pos = begin;
    while (pos < size) {
        m.insert(pos);
        int cur_len = 0, cur_dist = 0;
        if (prev_len < p.max_lazy) {
            int chain = prev_len >= p.good ? p.max_chain / 4 : p.max_chain;
            cur_len = m.longest(pos, std::max(prev_len, static_cast<int>(min_match) - 1), chain, &cur_dist);
            if (cur_len == static_cast<int>(min_match) && cur_dist >= p.too_far) cur_len = 0;
        }
        if (pending && prev_len >= static_cast<int>(min_match) && cur_len <= prev_len) {
            tokens.push_back(match_token(static_cast<unsigned>(prev_len), static_cast<unsigned>(prev_dist)));
            int64_t match_end = pos - 1 + prev_len;
            for (int64_t k = pos + 1; k < match_end; ++k) m.insert(k);
            pos = match_end;
            pending = false;
            prev_len = 0;
            continue;
        }
        if (pending) tokens.push_back(literal_token(data[pos - 1]));
        pending = true;
        prev_len = cur_len;
        prev_dist = cur_dist;
        ++pos;
    }
    if (pending) tokens.push_back(literal_token(data[size - 1]));
    return tokens;
}

// ---------------------------------------------------------------------------
// Blocks.

// Puts a value of up to 32 bits and writes out the whole bytes, for the
// block header, whose items come one at a time.
inline void put_flushed(BitWriter& w, uint32_t value, unsigned n) {
    put_bits(w, value, n);
    flush_bits(w);
}

// A code length in the 3-bit form: 0 to 6 as they are, 7 and above as 111,
// then a 1 for every step above 7 and a closing 0.
void put_short_length(BitWriter& w, int len) {
    if (len < 7) {
        put_flushed(w, static_cast<uint32_t>(len), 3);
        return;
    }
    unsigned ones = static_cast<unsigned>(len - 7);
    put_flushed(w, ((7u << ones | ((1u << ones) - 1u)) << 1), 3 + ones + 1);
}

int short_length_bits(int len) { return len < 7 ? 3 : len - 3; }

int used_symbols(const uint32_t* freq, int n, int* only) {
    int used = 0;
    for (int i = 0; i < n; ++i)
        if (freq[i]) {
            ++used;
            *only = i;
        }
    return used;
}

// A small alphabet (code lengths or distances): single-symbol form or
// lengths in the 3-bit form, with the 2-bit zero run after the third length
// when special is set.
void put_aux_code(BitWriter& w, const uint32_t* freq, const uint8_t* lengths, int count, bool special) {
    int only = 0;
    int used = used_symbols(freq, count, &only);
    if (used <= 1) {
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

int aux_code_bits(const uint32_t* freq, const uint8_t* lengths, int count, bool special) {
    int only = 0;
    if (used_symbols(freq, count, &only) <= 1) return 10;
    int n = count;
    while (n > 0 && lengths[n - 1] == 0) --n;
    int bits = 5;
    int i = 0;
    while (i < n) {
        bits += short_length_bits(lengths[i]);
        ++i;
        if (special && i == 3) {
            int z = 0;
            while (z < 3 && i + z < n && lengths[i + z] == 0) ++z;
            bits += 2;
            i += z;
        }
    }
    return bits;
}

// The literal/length lengths as code-length symbols: 0 one zero, 1 a run of
// 3 to 18 zeros (4 bits), 2 a run of 20 to 531 (9 bits), 3 to 18 a length.
struct LengthRun {
    uint8_t symbol;
    uint16_t extra;
};

std::vector<LengthRun> length_runs(const uint8_t* lengths, int n) {
    std::vector<LengthRun> runs;
    int i = 0;
    while (i < n) {
        if (lengths[i]) {
            runs.push_back({static_cast<uint8_t>(lengths[i] + 2), 0});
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
                runs.push_back({2, static_cast<uint16_t>(take - 20)});
                r -= take;
            } else if (r >= 3) {
                int take = std::min(r, 18);
                runs.push_back({1, static_cast<uint16_t>(take - 3)});
                r -= take;
            } else {
                runs.push_back({0, 0});
                --r;
            }
        }
    }
    return runs;
}

struct BlockCodes {
    uint32_t lit_freq[literal_count] = {};
    uint32_t dist_freq[distance_count] = {};
    uint8_t lit_len[literal_count] = {};
    uint8_t dist_len[distance_count] = {};
    int lit_only = 0, dist_only = 0;
    int lit_used = 0, dist_used = 0;
    std::vector<LengthRun> runs;
    uint32_t cl_freq[length_code_count] = {};
    uint8_t cl_len[length_code_count] = {};
    int lit_n = 0;
    int64_t header_bits = 0;
};

void count_tokens(BlockCodes& b, const uint32_t* t, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned s = token_symbol(t[i]);
        ++b.lit_freq[s];
        if (s >= 256) ++b.dist_freq[distance_symbol(token_distance(t[i]))];
    }
}

void make_codes(BlockCodes& b) {
    b.lit_used = used_symbols(b.lit_freq, literal_count, &b.lit_only);
    b.dist_used = used_symbols(b.dist_freq, distance_count, &b.dist_only);
    std::memset(b.lit_len, 0, sizeof b.lit_len);
    std::memset(b.dist_len, 0, sizeof b.dist_len);
    if (b.lit_used > 1) limited_code_lengths(b.lit_freq, literal_count, max_code_bits, b.lit_len);
    if (b.dist_used > 1) limited_code_lengths(b.dist_freq, distance_count, max_code_bits, b.dist_len);
    std::memset(b.cl_freq, 0, sizeof b.cl_freq);
    std::memset(b.cl_len, 0, sizeof b.cl_len);
    b.runs.clear();
    b.header_bits = 16;
    if (b.lit_used > 1) {
        b.lit_n = literal_count;
        while (b.lit_n > 0 && b.lit_len[b.lit_n - 1] == 0) --b.lit_n;
        b.runs = length_runs(b.lit_len, b.lit_n);
        for (const LengthRun& r : b.runs) ++b.cl_freq[r.symbol];
        int only = 0;
        if (used_symbols(b.cl_freq, length_code_count, &only) > 1)
            limited_code_lengths(b.cl_freq, length_code_count, max_code_bits, b.cl_len);
        b.header_bits += aux_code_bits(b.cl_freq, b.cl_len, length_code_count, true) + 9;
        for (const LengthRun& r : b.runs)
            b.header_bits += b.cl_len[r.symbol] + (r.symbol == 1 ? 4 : r.symbol == 2 ? 9 : 0);
    } else {
        b.header_bits += 10 + 18;
    }
    b.header_bits += aux_code_bits(b.dist_freq, b.dist_len, distance_count, false);
}

void write_block(BitWriter& w, const uint32_t* t, size_t n, BlockCodes& b) {
    // The header: at most 16 + 2 * (5 + 19 * 16 + 2) + 9 + 510 * 25 bits.
    reserve_bits(w, 2048);
    put_flushed(w, static_cast<uint32_t>(n & 0xFFFF), 16);
    // The code-length alphabet and the literal/length lengths.
    if (b.lit_used > 1) {
        put_aux_code(w, b.cl_freq, b.cl_len, length_code_count, true);
        uint16_t cl_codes[length_code_count] = {};
        assign_codes(b.cl_len, length_code_count, cl_codes);
        put_flushed(w, static_cast<uint32_t>(b.lit_n), 9);
        for (const LengthRun& r : b.runs) {
            unsigned extra_bits = r.symbol == 1 ? 4 : r.symbol == 2 ? 9 : 0;
            put_flushed(w, static_cast<uint32_t>(cl_codes[r.symbol]) << extra_bits | r.extra,
                        b.cl_len[r.symbol] + extra_bits);
        }
    } else {
        uint32_t none[length_code_count] = {};
        put_aux_code(w, none, b.cl_len, length_code_count, true);
        put_flushed(w, static_cast<uint32_t>(b.lit_only), 18);
    }
    put_aux_code(w, b.dist_freq, b.dist_len, distance_count, false);

    uint16_t lit_codes[literal_count] = {};
    uint16_t dist_codes[distance_count] = {};
    assign_codes(b.lit_len, literal_count, lit_codes);
    assign_codes(b.dist_len, distance_count, dist_codes);
    // A token takes at most 16 + 16 + 15 bits: 6 bytes.
    reserve_bits(w, n * 6 + 8);
    for (size_t i = 0; i < n; ++i) {
        unsigned s = token_symbol(t[i]);
        put_bits(w, lit_codes[s], b.lit_len[s]);
        if (s >= 256) {
            unsigned d = token_distance(t[i]);
            unsigned j = distance_symbol(d);
            put_bits(w, dist_codes[j], b.dist_len[j]);
            unsigned extra = distance_extra_bits(j);
            put_bits(w, j ? d - (1u << extra) : 0u, extra);
        }
        flush_bits(w);
    }
}

// ---------------------------------------------------------------------------
// The cost-driven parse of method 1: for every position the cheapest way to
// reach the end, with the match candidates of the hash chains and the bit
// costs of the codes of a first pass over the same stretch.
constexpr int long_match = 40;

struct Candidates {
    // For every position, up to a few (length, distance value) pairs: the
    // longest match for each distance symbol seen on the chain.
    std::vector<uint32_t> offset;
    std::vector<uint32_t> pairs;  // length | distance value << 16
};

void find_candidates(const uint8_t* data, int64_t size, int64_t begin, int64_t end, Matcher& m,
                     int64_t& inserted, Candidates& c) {
    c.offset.assign(static_cast<size_t>(end - begin + 1), 0);
    c.pairs.clear();
    int64_t skip_until = begin;
    for (int64_t pos = begin; pos < end; ++pos) {
        while (inserted < pos) m.insert(inserted++);
        c.offset[static_cast<size_t>(pos - begin)] = static_cast<uint32_t>(c.pairs.size());
        int64_t max_len = std::min<int64_t>(max_match, size - pos);
        // Inside a long match the search is left out: such a stretch is
        // best taken whole, and searching it costs most on repetitive data.
        if (max_len >= static_cast<int64_t>(min_match) && pos >= skip_until) {
            unsigned h = Matcher::hash_at(data + pos);
            int64_t cand = m.head[h];
            int chain = m.max_chain;
            int best = min_match - 1;
            const uint8_t* here = data + pos;
            while (cand >= 0 && cand >= pos - window_size && chain-- > 0) {
                const uint8_t* there = data + cand;
                if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1] && there[2] == here[2]) {
                    int len = common_length(there, here, 3, static_cast<int>(max_len));
                    if (len > best) {
                        best = len;
                        c.pairs.push_back(static_cast<uint32_t>(len) | static_cast<uint32_t>(pos - cand - 1) << 16);
                        if (len >= max_len || len >= m.nice) break;
                    }
                }
                cand = m.prev[cand & (chain_size - 1)];
            }
            if (best >= long_match) skip_until = pos + best;
        }
        m.insert(pos);
        inserted = pos + 1;
    }
    c.offset[static_cast<size_t>(end - begin)] = static_cast<uint32_t>(c.pairs.size());
}

// Picks the tokens of data[begin, end) that cost least under the given code
// lengths (unused symbols are priced as if rare).
void cheapest_parse(const uint8_t* data, int64_t begin, int64_t end, const Candidates& c,
                    const BlockCodes& prices, std::vector<uint32_t>& out) {
    int lit_cost[literal_count];
    int dist_cost[distance_count];
    for (int s = 0; s < literal_count; ++s) lit_cost[s] = prices.lit_len[s] ? prices.lit_len[s] : 14;
    for (int j = 0; j < distance_count; ++j)
        dist_cost[j] = (prices.dist_len[j] ? prices.dist_len[j] : 10) + (j > 0 ? j - 1 : 0);
    if (prices.lit_used == 1) lit_cost[prices.lit_only] = 1;
    if (prices.dist_used == 1) dist_cost[prices.dist_only] = (prices.dist_only > 0 ? prices.dist_only - 1 : 0) + 1;
    size_t n = static_cast<size_t>(end - begin);
    std::vector<uint32_t> cost(n + 1, UINT32_MAX);
    std::vector<uint32_t> step(n + 1, 0);  // token that reaches this position
    cost[0] = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t base = cost[i];
        uint32_t lc = base + static_cast<uint32_t>(lit_cost[data[begin + static_cast<int64_t>(i)]]);
        if (lc < cost[i + 1]) {
            cost[i + 1] = lc;
            step[i + 1] = literal_token(data[begin + static_cast<int64_t>(i)]);
        }
        int shorter = min_match;
        for (uint32_t k = c.offset[i]; k < c.offset[i + 1]; ++k) {
            int len = static_cast<int>(c.pairs[k] & 0xFFFFu);
            unsigned d = c.pairs[k] >> 16;
            uint32_t dc = base + static_cast<uint32_t>(dist_cost[distance_symbol(d)]);
            int top = static_cast<int>(std::min<int64_t>(len, static_cast<int64_t>(n - i)));
            for (int l = shorter; l <= top; ++l) {
                uint32_t total = dc + static_cast<uint32_t>(lit_cost[l + 253]);
                if (total < cost[i + static_cast<size_t>(l)]) {
                    cost[i + static_cast<size_t>(l)] = total;
                    step[i + static_cast<size_t>(l)] = match_token(static_cast<unsigned>(l), d);
                }
            }
            shorter = std::max(shorter, len + 1);
        }
    }
    size_t first = out.size();
    for (size_t i = n; i > 0;) {
        uint32_t t = step[i];
        out.push_back(t);
        i -= token_length(t);
    }
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

constexpr size_t block_tokens = 16384;

// The tokens go out in blocks of at most block_tokens, each with the codes
// made for its own symbols.
void write_blocks(BitWriter& w, const std::vector<uint32_t>& tokens) {
    for (size_t at = 0; at < tokens.size(); at += block_tokens) {
        size_t n = std::min(block_tokens, tokens.size() - at);
        BlockCodes b;
        count_tokens(b, tokens.data() + at, n);
        make_codes(b);
        write_block(w, tokens.data() + at, n, b);
    }
}

// Method 1: a lazy parse gives first prices; each stretch is then reparsed
// by cost twice, and goes out in blocks of its tokens.
void encode_optimal(BitWriter& w, const uint8_t* data, int64_t begin, int64_t total, const Params& p) {
    std::vector<uint32_t> lazy = parse(data, begin, total, p);
    Matcher m(data, total, p.candidate_chain, p.nice);
    int64_t inserted = 0;
    Candidates cand;
    size_t lazy_at = 0;
    int64_t pos = begin;
    constexpr int64_t stretch = 1 << 18;
    while (pos < total) {
        int64_t end = std::min(total, pos + stretch);
        // The lazy tokens of this stretch price the first reparse.
        BlockCodes prices;
        int64_t covered = pos;
        size_t first_lazy = lazy_at;
        while (lazy_at < lazy.size() && covered < end) {
            covered += token_length(lazy[lazy_at]);
            ++lazy_at;
        }
        count_tokens(prices, lazy.data() + first_lazy, lazy_at - first_lazy);
        make_codes(prices);
        // Matches are searched once per stretch; a match of the lazy parse
        // may reach past the stretch, so the stretch ends where it ends.
        end = std::min(total, std::max(end, covered));
        find_candidates(data, total, pos, end, m, inserted, cand);
        std::vector<uint32_t> tokens;
        for (int round = 0; round < 2; ++round) {
            tokens.clear();
            cheapest_parse(data, pos, end, cand, prices, tokens);
            prices = BlockCodes{};
            count_tokens(prices, tokens.data(), tokens.size());
            make_codes(prices);
        }
        write_blocks(w, tokens);
        pos = end;
    }
}

}  // namespace

struct SegmentEncoder {
    int method = 1;
};

void SegmentEncoderFree::operator()(SegmentEncoder* e) const { delete e; }

SegmentEncoderPtr make_segment_encoder(int method) {
    SegmentEncoderPtr e(new SegmentEncoder);
    e->method = method;
    return e;
}

void encode_segment(SegmentEncoder& encoder, const uint8_t* data, size_t prime, size_t size, BitStream& out) {
    if (size == 0) return;
    prime = std::min(prime, segment_priming);
    const uint8_t* base = data - prime;
    int64_t begin = static_cast<int64_t>(prime);
    int64_t total = begin + static_cast<int64_t>(size);
    Params p = params_of(encoder.method);
    BitWriter w = open_bits(out);
    if (p.optimal) {
        encode_optimal(w, base, begin, total, p);
    } else {
        write_blocks(w, parse(base, begin, total, p));
    }
    close_bits(w);
}

void append_bits(BitStream& to, const BitStream& from) {
    if (from.bit_count == 0) return;
    unsigned shift = static_cast<unsigned>(to.bit_count & 7);
    if (shift == 0) {
        to.bytes.resize(static_cast<size_t>(to.bit_count >> 3));
        to.bytes.insert(to.bytes.end(), from.bytes.begin(), from.bytes.end());
        to.bit_count += from.bit_count;
        return;
    }
    // Every byte of `from` splits over the partial last byte of `to` and a
    // new one.
    size_t at = static_cast<size_t>(to.bit_count >> 3);
    uint64_t total = to.bit_count + from.bit_count;
    to.bytes.resize(static_cast<size_t>((total + 7) >> 3));
    uint8_t* p = to.bytes.data() + at;
    unsigned carry = p[0];
    for (size_t i = 0; i < from.bytes.size(); ++i) {
        unsigned b = from.bytes[i];
        p[i] = static_cast<uint8_t>(carry | b >> shift);
        carry = (b << (8 - shift)) & 0xFFu;
        if (at + i + 1 < to.bytes.size()) p[i + 1] = static_cast<uint8_t>(carry);
    }
    to.bit_count = total;
}

BitStream encode_segmented(const uint8_t* data, size_t size, int method, size_t segment_size) {
    BitStream all;
    SegmentEncoderPtr encoder = make_segment_encoder(method);
    for (size_t at = 0; at < size; at += segment_size) {
        BitStream part;
        encode_segment(*encoder, data + at, std::min(at, segment_priming), std::min(segment_size, size - at), part);
        append_bits(all, part);
    }
    return all;
}

std::vector<uint8_t> encode_method(const uint8_t* data, size_t size, int method) {
    return std::move(encode_segmented(data, size, method, default_segment_size).bytes);
}

void garble_data(uint8_t* data, size_t size, uint8_t modifier, const char* password) {
    size_t length = password ? std::strlen(password) : 0;
    size_t cursor = 0;
    for (size_t i = 0; i < size; ++i) {
        uint8_t ch = length ? static_cast<uint8_t>(password[cursor]) : 0;
        data[i] ^= static_cast<uint8_t>(modifier + ch);
        if (length && ++cursor == length) cursor = 0;
    }
}
