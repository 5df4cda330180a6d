// Methods 2 and 3: hash chains over four-byte hashes, a lazy parse for
// method 2 and a greedy one for method 3.
//
// Every position whose next four bytes are hashed joins the front of its
// hash's chain; a chain link is kept per slot of a ring a little larger than
// the window, so the links of the positions within the window are intact.
// Method 3 takes the longer match of the first two candidates at once;
// method 2 searches deeper, also takes near matches of three bytes, and,
// when the next position has a longer match, emits a literal and takes that
// one instead.
#include <algorithm>

#include "pack/encoder_internal.h"

namespace {

constexpr unsigned hash_bits = 16;
constexpr uint32_t chain_slots = 32768;

inline uint32_t chain_hash(const uint8_t* p) { return (load32(p) * 0x9E3779B1u) >> (32 - hash_bits); }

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

    // The longest match of more than `best` bytes among the first `depth`
    // candidates from cand on; 0 if none. Sets *distance_value.
    unsigned longest(uint32_t pos, uint32_t cand, unsigned best, unsigned depth, unsigned nice,
                     uint32_t* distance_value) const {
        const uint8_t* in = base + pos;
        unsigned max_len = std::min<uint32_t>(max_match, end - pos);
        if (best >= max_len) return 0;
        nice = std::min(nice, max_len);
        uint32_t cur = pos + position_bias;
        uint32_t cutoff = cur - window_size;
        unsigned found = 0;
        while (cand >= cutoff && depth-- > 0) {
            const uint8_t* m = base + (cand - position_bias);
            if (m[best] == in[best] && load32(m) == load32(in)) {
                unsigned len = match_length(m, in, 4, max_len);
                if (len > best) {
                    best = len;
                    found = len;
                    *distance_value = cur - cand - 1;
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
// are the ones kept in the table.
constexpr unsigned short_hash_bits = 14;
constexpr uint32_t short_match_reach = 2048;

unsigned short_match(uint32_t* head3, const uint8_t* base, uint32_t pos, uint32_t* distance_value) {
    const uint8_t* in = base + pos;
    uint32_t h = ((load32(in) & 0xFFFFFFu) * 0x9E3779B1u) >> (32 - short_hash_bits);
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
    unsigned lazy_below; // method 2: a match shorter than this is checked against the next position's
};

void prepare(SegmentEncoder& e, const uint8_t* base, uint32_t begin, uint32_t end, Chains& c) {
    e.head.assign(1u << hash_bits, 0);
    e.links.resize(chain_slots);
    c = Chains{e.head.data(), e.links.data(), base, end};
    for (uint32_t pos = 0; pos < begin && pos + 4 <= end; ++pos) c.insert(pos);
    e.tokens.resize(max_block_symbols);
}

// Tokens collect, counted, into a full block, which then goes out.
struct Emitter {
    BitWriter& w;
    uint32_t* tokens;
    size_t n = 0;
    SymbolCounts counts{};
    void literal(uint8_t byte) {
        ++counts.literal[byte];
        put(literal_token(byte));
    }
    void match(unsigned length, uint32_t distance_value) {
        uint32_t t = match_token(length, distance_value);
        ++counts.literal[token_symbol(t)];
        ++counts.distance[distance_symbol(distance_value)];
        put(t);
    }
    void put(uint32_t t) {
        tokens[n++] = t;
        if (n == max_block_symbols) finish();
    }
    void finish() {
        if (n) write_block(w, tokens, n, counts);
        n = 0;
        counts = SymbolCounts{};
    }
};

}  // namespace

void encode_greedy(SegmentEncoder& e, const uint8_t* base, uint32_t begin, uint32_t end, BitWriter& w) {
    constexpr unsigned nice = 32;
    // Of a match, the first and the last few positions join the chains:
    // what follows a repeat most likely repeats its start or continues
    // from its end.
    constexpr uint32_t inserted_head = 4, inserted_tail = 4;
    Chains c;
    prepare(e, base, begin, end, c);
    Emitter out{w, e.tokens.data()};
    uint32_t pos = begin;
    uint32_t last = end >= 4 ? end - 3 : 0;
    while (pos < last) {
        uint32_t d = 0;
        // A head a few positions on is most often one that will be wanted:
        // its load starts while the ones before it are looked at.
        if (pos + 3 < last) __builtin_prefetch(&c.head[chain_hash(base + pos + 3)]);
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
    constexpr ChainParams p{48, 128, 32};
    constexpr unsigned good_length = 8;  // after a match this long the next search goes a quarter as deep
    e.head3.assign(1u << short_hash_bits, 0);
    Chains c;
    prepare(e, base, begin, end, c);
    Emitter out{w, e.tokens.data()};
    uint32_t last = end >= 4 ? end - 3 : 0;
    uint32_t pos = begin;
    // The match found at the position before, not yet taken.
    unsigned held_len = 0;
    uint32_t held_dist = 0;
    while (pos < last) {
        uint32_t d = 0;
        uint32_t cand = c.insert(pos);
        unsigned len = 0;
        if (held_len < p.lazy_below) {
            unsigned depth = held_len >= good_length ? p.depth / 4 : p.depth;
            len = c.longest(pos, cand, std::max(held_len, 3u), depth, p.nice, &d);
        }
        if (len < 4 && held_len == 0) len = short_match(e.head3.data(), base, pos, &d);
        if (held_len >= 3 && len <= held_len) {
            // The held match wins: it started a byte earlier.
            out.match(held_len, held_dist);
            uint32_t stop = pos - 1 + held_len;
            for (uint32_t k = pos + 1; k < std::min(stop, last); ++k) c.insert(k);
            pos = stop;
            held_len = 0;
            continue;
        }
        if (held_len) out.literal(base[pos - 1]);
        if (len >= 3) {
            held_len = len;
            held_dist = d;
        } else {
            out.literal(base[pos]);
            held_len = 0;
        }
        ++pos;
    }
    if (held_len) {
        out.match(held_len, held_dist);
        pos = pos - 1 + held_len;
    }
    for (; pos < end; ++pos) out.literal(base[pos]);
    out.finish();
}
