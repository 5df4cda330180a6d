// Methods 2 and 3: hash chains over four-byte hashes, a lazy parse for
// method 2 and a greedy one for method 3.
//
// Every position whose next four bytes are hashed joins the front of its
// hash's chain; a chain link is kept per slot of a ring a little larger than
// the window, so the links of the positions within the window are intact.
// Method 3 takes the longer match of the first two candidates at once.
// Method 2 searches deeper, also takes near matches of three bytes, and
// before it takes a match looks one and two positions on: when a match
// there is worth more, the bytes before it go out as literals. What a match
// is worth is priced with the codes of the block before: the bytes it covers
// against the bits of its length and distance, so a slightly longer match
// far away loses to a shorter near one, and a short match that costs more
// than its bytes as literals is not taken. A full block's tokens go out in
// the runs of 2048-token stretches whose estimated bits are fewest, so the
// codes follow the data where it changes.
#include <algorithm>
#include <vector>

#include "pack/encoder_internal.h"

namespace {

constexpr unsigned hash_bits = 16;
constexpr uint32_t chain_slots = 32768;

inline uint32_t chain_hash(const uint8_t* p) { return (load32(p) * 0x9E3779B1u) >> (32 - hash_bits); }

// Prices in sixteenths of a bit: of a literal or length symbol, and of a
// distance symbol with its extra bits.
constexpr uint32_t price_unit = 16;
constexpr unsigned unused_symbol_bits = 12;  // the price of a symbol the code does not have
constexpr unsigned unused_distance_bits = 8;

struct Prices {
    uint32_t literal[literal_count];
    uint32_t distance[distance_count];
    uint32_t match(unsigned len, uint32_t distance_value) const {
        return literal[len + 253] + distance[distance_symbol(distance_value)];
    }
};

struct Chains {
    uint32_t* head;
    uint32_t* prev;
    const uint8_t* base;
    uint32_t end;

    // Puts pos at the front of its chain and returns the candidate before
    // it. pos + 4 must not pass the end.
    uint32_t insert(uint32_t pos) {
        uint32_t h = chain_hash(base + pos);
        uint32_t cur = pos + position_bias;
        uint32_t first = head[h];
        prev[cur & (chain_slots - 1)] = first;
        head[h] = cur;
        return first;
    }

    // The longer match of four bytes or more of the first two candidates
    // from cand on; 0 if none. Sets *distance_value. pos + 4 must not pass
    // the end.
    unsigned first_two(uint32_t pos, uint32_t cand, unsigned nice, uint32_t* distance_value) const {
        const uint8_t* in = base + pos;
        uint32_t cur = pos + position_bias;
        uint32_t cutoff = cur - window_size;
        if (cand < cutoff) return 0;
        unsigned max_len = std::min<uint32_t>(max_match, end - pos);
        uint32_t word = load32(in);
        unsigned len = 0;
        const uint8_t* m = base + (cand - position_bias);
        if (load32(m) == word) {
            len = match_length(m, in, 4, max_len);
            *distance_value = cur - cand - 1;
            if (len >= std::min(nice, max_len)) return len;
        }
        uint32_t next = prev[cand & (chain_slots - 1)];
        if (next < cutoff) return len;
        m = base + (next - position_bias);
        if (load32(m) == word && m[len] == in[len]) {
            unsigned other = match_length(m, in, 4, max_len);
            if (other > len) {
                len = other;
                *distance_value = cur - next - 1;
            }
        }
        return len;
    }

    // Among the first `depth` candidates from cand on, a match of more than
    // `best` bytes worth much: a match is worth byte_worth per byte less the
    // bits of its length and distance, and a candidate replaces the one
    // found before it when it is longer and worth more. 0 if none. Sets
    // *distance_value.
    unsigned longest(uint32_t pos, uint32_t cand, unsigned best, unsigned depth, unsigned nice,
                     const Prices& prices, uint32_t byte_worth, uint32_t* distance_value) const {
        const uint8_t* in = base + pos;
        unsigned max_len = std::min<uint32_t>(max_match, end - pos);
        if (best >= max_len) return 0;
        nice = std::min(nice, max_len);
        uint32_t cur = pos + position_bias;
        uint32_t cutoff = cur - window_size;
        unsigned found = 0;
        int64_t found_worth = INT64_MIN;
        while (cand >= cutoff && depth-- > 0) {
            const uint8_t* m = base + (cand - position_bias);
            if (m[best] == in[best] && load32(m) == load32(in)) {
                unsigned len = match_length(m, in, 4, max_len);
                uint32_t d = cur - cand - 1;
                int64_t worth = len > best ? int64_t{byte_worth} * len - prices.match(len, d) : INT64_MIN;
                if (worth > found_worth) {
                    best = len;
                    found = len;
                    found_worth = worth;
                    *distance_value = d;
                    if (len >= nice) break;
                }
            }
            cand = prev[cand & (chain_slots - 1)];
        }
        return found;
    }
};

// Where no longer match is held or found: the newest position with the
// same three bytes, if it lies near enough for three bytes to cost less as
// a match than as literals; its length (3) or 0. The positions looked up
// and those inside the matches taken are kept in the table.
constexpr unsigned short_hash_bits = 14;
constexpr uint32_t short_match_reach = 2048;

inline uint32_t short_hash(const uint8_t* p) {
    return ((load32(p) & 0xFFFFFFu) * 0x9E3779B1u) >> (32 - short_hash_bits);
}

unsigned short_match(uint32_t* head3, const uint8_t* base, uint32_t pos, uint32_t* distance_value) {
    const uint8_t* in = base + pos;
    uint32_t h = short_hash(in);
    uint32_t cand = head3[h];
    uint32_t cur = pos + position_bias;
    head3[h] = cur;
    if (cand + short_match_reach < cur) return 0;
    const uint8_t* m = base + (cand - position_bias);
    if (m[0] != in[0] || m[1] != in[1] || m[2] != in[2]) return 0;
    *distance_value = cur - cand - 1;
    return 3;
}

struct ChainParams {
    unsigned depth;      // candidates visited per position
    unsigned nice;       // a match this long is taken without looking further
    unsigned lazy_below; // method 2: a match shorter than this is checked against the next positions'
};

// Prices from the codes of these counts; a symbol that is the only one of
// its alphabet costs no bits but is priced at one.
void prices_from_counts(const SymbolCounts& counts, Prices& p) {
    BlockCode code;
    make_block_code(counts, code);
    auto price = [](unsigned bits, uint32_t count, unsigned unused) {
        return (bits ? bits : count ? 1u : unused) * price_unit;
    };
    for (int s = 0; s < literal_count; ++s)
        p.literal[s] = price(code.literal_bits[s], counts.literal[s], unused_symbol_bits);
    for (unsigned j = 0; j < distance_count; ++j)
        p.distance[j] = price(code.distance_bits[j], counts.distance[j], unused_distance_bits) +
                        distance_extra_bits(j) * price_unit;
}

// Before the first block: literals at 7 bits, short lengths cheaper than
// long ones, every distance symbol at 4 bits and its extra bits.
void first_prices(Prices& p) {
    for (int s = 0; s < 256; ++s) p.literal[s] = 7 * price_unit;
    for (int s = 256; s < literal_count; ++s) p.literal[s] = (s < 262 ? 5 : s < 270 ? 7 : 10) * price_unit;
    for (unsigned j = 0; j < distance_count; ++j) p.distance[j] = (4 + distance_extra_bits(j)) * price_unit;
}

void prepare(SegmentEncoder& e, const uint8_t* base, uint32_t begin, uint32_t end, Chains& c) {
    e.head.assign(1u << hash_bits, 0);
    e.links.resize(chain_slots);
    c = Chains{e.head.data(), e.links.data(), base, end};
    for (uint32_t pos = 0; pos < begin && pos + 4 <= end; ++pos) c.insert(pos);
    e.tokens.resize(max_block_symbols);
}

void add_counts(SymbolCounts& to, const SymbolCounts& from) {
    for (int s = 0; s < literal_count; ++s) to.literal[s] += from.literal[s];
    for (int k = 0; k < distance_count; ++k) to.distance[k] += from.distance[k];
}

// Tokens collect, counted in stretches of 2^unit_shift tokens, into a full
// block. With one stretch per block the block goes out whole; with more it
// goes in the runs of stretches estimated to cost fewest bits. When
// `prices` is set, they become those of the block's codes.
template <unsigned unit_shift>
struct Emitter {
    static constexpr size_t unit = size_t{1} << unit_shift;
    static constexpr size_t units = max_block_symbols / unit;
    BitWriter& w;
    uint32_t* tokens;
    Prices* prices = nullptr;
    size_t n = 0;
    SymbolCounts counts[units]{};
    SymbolCounts& current() { return counts[units == 1 ? 0 : n >> unit_shift]; }
    void literal(uint8_t byte) {
        ++current().literal[byte];
        put(literal_token(byte));
    }
    void match(unsigned length, uint32_t distance_value) {
        uint32_t t = match_token(length, distance_value);
        SymbolCounts& c = current();
        ++c.literal[token_symbol(t)];
        ++c.distance[distance_symbol(distance_value)];
        put(t);
    }
    void put(uint32_t t) {
        tokens[n++] = t;
        if (n == max_block_symbols) finish();
    }
    void finish() {
        if (n == 0) return;
        if constexpr (units == 1) {
            if (prices) prices_from_counts(counts[0], *prices);
            write_block(w, tokens, n, counts[0]);
            counts[0] = SymbolCounts{};
        } else {
            size_t used = (n + unit - 1) >> unit_shift;
            if (prices) {
                SymbolCounts all = counts[0];
                for (size_t k = 1; k < used; ++k) add_counts(all, counts[k]);
                prices_from_counts(all, *prices);
            }
            write_runs(used);
            for (size_t k = 0; k < used; ++k) counts[k] = SymbolCounts{};
        }
        n = 0;
    }
    // The stretches in the runs that cost least as blocks by the
    // estimate of the block cut, each run a block.
    void write_runs(size_t used) {
        // Each stretch's used symbols as count << 10 | symbol, the distance
        // symbols numbered on from the literal/length ones.
        items.clear();
        size_t first[units + 1];
        for (size_t k = 0; k < used; ++k) {
            first[k] = items.size();
            for (int s = 0; s < literal_count; ++s)
                if (counts[k].literal[s]) items.push_back(counts[k].literal[s] << 10 | static_cast<uint32_t>(s));
            for (int s = 0; s < distance_count; ++s)
                if (counts[k].distance[s])
                    items.push_back(counts[k].distance[s] << 10 | static_cast<uint32_t>(literal_count + s));
        }
        first[used] = items.size();
        size_t a = 0;
        for (size_t b : cheapest_runs(items.data(), first, used, units)) {
            SymbolCounts block = counts[a];
            for (size_t k = a + 1; k < b; ++k) add_counts(block, counts[k]);
            write_block(w, tokens + a * unit, std::min(b * unit, n) - a * unit, block);
            a = b;
        }
    }
    std::vector<uint32_t> items = {};  // write_runs' list of used symbols
};

// The lazy parse's search for a match and the worth it weighs one by.
struct LazySearch {
    static constexpr ChainParams p{80, 256, 32};
    static constexpr unsigned good_length = 6;  // after a match this long the next search goes a quarter as deep
    static constexpr unsigned two_below = 16;   // a shorter match is checked against the one two positions on, too
    // Covering one byte more, against a match's bits: in the choice between
    // a match and the literals before a later one, and in the search.
    static constexpr uint32_t byte_worth = 4 * price_unit;
    static constexpr uint32_t search_byte_worth = 5 * price_unit;

    SegmentEncoder& e;
    Chains& c;
    const uint8_t* base;
    const Prices& prices;

    // What a match of len bytes is worth when it and the literals before it
    // cover `covered` bytes: their worth less its bits (the literals' bits
    // are taken off by the caller). Higher is better.
    int64_t worth(unsigned covered, unsigned len, uint32_t d) const {
        return int64_t{byte_worth} * covered - prices.match(len, d);
    }

    // The match at q longer than `above`, inserting q; 0 if none, or if a
    // short one costs more than its bytes as literals.
    unsigned find(uint32_t q, unsigned above, uint32_t* d) {
        uint32_t cand = c.insert(q);
        unsigned depth = above >= good_length ? p.depth / 4 : p.depth;
        unsigned len = c.longest(q, cand, std::max(above, 3u), depth, p.nice, prices, search_byte_worth, d);
        if (len < 4 && above < 3) len = short_match(e.head3.data(), base, q, d);
        if (len >= 3 && len <= 5) {
            uint32_t literals = 0;
            for (unsigned k = 0; k < len; ++k) literals += prices.literal[base[q + k]];
            if (literals <= prices.match(len, *d)) len = 0;
        }
        return len;
    }
};

// The match found at pos (len, d) against those one or two positions on: a
// later one that is worth more, with the literals before it, replaces it
// (the literals go out), and then its own next ones are looked at. One of
// more than len - 2 bytes is sought there: it covers as many bytes or more,
// and a nearer one may cost fewer bits. Returns the first position not in
// the chains.
uint32_t look_ahead(LazySearch& s, Emitter<11>& out, uint32_t last, uint32_t& pos, unsigned& len, uint32_t& d) {
    const uint8_t* base = s.base;
    const Prices& prices = s.prices;
    uint32_t inserted = pos + 1;
    while (len < s.p.lazy_below && pos + 1 < last) {
        int64_t now = s.worth(len, len, d);
        uint32_t d1 = 0;
        unsigned len1 = s.find(pos + 1, len - 2, &d1);
        inserted = pos + 2;
        if (len1 >= 3 && s.worth(len1 + 1, len1, d1) - prices.literal[base[pos]] > now) {
            out.literal(base[pos]);
            ++pos;
            len = len1;
            d = d1;
            continue;
        }
        if (len >= s.two_below || pos + 2 >= last) break;
        uint32_t d2 = 0;
        unsigned len2 = s.find(pos + 2, len - 2, &d2);
        inserted = pos + 3;
        if (len2 >= 3 &&
            s.worth(len2 + 2, len2, d2) - prices.literal[base[pos]] - prices.literal[base[pos + 1]] > now) {
            out.literal(base[pos]);
            out.literal(base[pos + 1]);
            pos += 2;
            len = len2;
            d = d2;
            continue;
        }
        break;
    }
    return inserted;
}

}  // namespace

void encode_greedy(SegmentEncoder& e, const uint8_t* base, uint32_t begin, uint32_t end, BitWriter& w) {
    constexpr unsigned nice = 32;
    // Of a match, the first and the last few positions join the chains:
    // what follows a repeat most likely repeats its start or continues
    // from its end.
    constexpr uint32_t inserted_head = 4, inserted_tail = 4;
    Chains c;
    prepare(e, base, begin, end, c);
    Emitter<16> out{w, e.tokens.data()};
    uint32_t pos = begin;
    uint32_t last = end >= 4 ? end - 3 : 0;
    while (pos < last) {
        uint32_t d = 0;
        // No head is fetched ahead from one position to the next: the head
        // table stays in the cache, and a second hash per position costs
        // more than the load it would hide. Only after a jump over a match.
        unsigned len = c.first_two(pos, c.insert(pos), nice, &d);
        if (len < 4) {
            out.literal(base[pos]);
            ++pos;
            continue;
        }
        out.match(len, d);
        uint32_t stop = pos + len;
        if (stop < last) __builtin_prefetch(&c.head[chain_hash(base + stop)]);
        uint32_t through = std::min(stop, last);
        uint32_t head_end = std::min(through, pos + inserted_head);
        for (uint32_t k = pos + 1; k < head_end; ++k) c.insert(k);
        for (uint32_t k = std::max(head_end, stop - inserted_tail); k < through; ++k) c.insert(k);
        pos = stop;
    }
    for (; pos < end; ++pos) out.literal(base[pos]);
    out.finish();
}

void encode_lazy(SegmentEncoder& e, const uint8_t* base, uint32_t begin, uint32_t end, BitWriter& w) {
    e.head3.assign(1u << short_hash_bits, 0);
    Chains c;
    prepare(e, base, begin, end, c);
    Prices prices;
    first_prices(prices);
    Emitter<11> out{w, e.tokens.data(), &prices};
    LazySearch search{e, c, base, prices};
    uint32_t last = end >= 4 ? end - 3 : 0;
    uint32_t pos = begin;
    while (pos < last) {
        uint32_t d = 0;
        unsigned len = search.find(pos, 0, &d);
        if (len < 3) {
            out.literal(base[pos]);
            ++pos;
            continue;
        }
        uint32_t inserted = look_ahead(search, out, last, pos, len, d);
        out.match(len, d);
        uint32_t stop = pos + len;
        for (uint32_t k = inserted; k < std::min(stop, last); ++k) {
            c.insert(k);
            e.head3[short_hash(base + k)] = k + position_bias;
        }
        pos = stop;
    }
    for (; pos < end; ++pos) out.literal(base[pos]);
    out.finish();
}
