// Method 1: binary-tree match finder and a cheapest-path parse under
// iterated symbol costs.
//
// Match finder. Positions whose next four bytes hash alike form a binary
// search tree ordered by the bytes that follow them, the newest position at
// the root. Looking up a position walks from the root towards where the
// position belongs, meets the candidates that share the longest prefixes
// with it on the way, and makes it the new root by splitting the tree along
// the path: every candidate lesser than it goes to its left, every greater
// one to its right. Children are always older than their parent, so the
// walk stops at the first candidate beyond the window. The lengths known to
// be common with the nearest lesser and greater bound let every comparison
// start past them. A separate table keeps the newest position of each
// 3-byte hash, for matches of three bytes.
//
// Parse. The input goes in stretches. For every position of a stretch the
// finder's matches are kept (each longer than the one before, at the
// distance where it was met first). The cheapest way from every position to
// the stretch's end is then found backwards, pricing literals, lengths and
// distances by the code lengths of the stretch before (the first stretch
// takes estimates and one more pass). The stretch's tokens are then cut into
// the blocks whose estimated bits are fewest, and each block is parsed once
// more under its own codes; a block joins the one before it where one block
// takes fewer bits than the two, also across stretches.
#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#define LEAST_LENGTH_VECTOR 1
#elif defined(__aarch64__)
#include <arm_neon.h>
#define LEAST_LENGTH_VECTOR 1
#endif

#include "pack/encoder_internal.h"

namespace {

constexpr unsigned tree_hash_bits = 16;
constexpr unsigned short_hash_bits = 15;
constexpr uint32_t tree_slots = 32768;  // a power of two not below the window
constexpr uint32_t stretch_size = 1u << 18;  // bytes parsed together
constexpr unsigned nice_length = 96;   // a match this long ends the search, and the parse takes it whole
constexpr unsigned search_depth = 24;  // candidates visited per position
constexpr int passes = 1;              // whole-stretch parses before the cut; more gain next to nothing
constexpr unsigned unused_length_bits = 12;    // the price of a literal or length the code does not have
constexpr unsigned unused_distance_bits = 8;   // of a distance symbol, without its extra bits

inline uint32_t tree_hash(const uint8_t* p) { return (load32(p) * 0x9E3779B1u) >> (32 - tree_hash_bits); }
inline uint32_t short_hash(const uint8_t* p) {
    return ((load32(p) & 0xFFFFFFu) * 0x9E3779B1u) >> (32 - short_hash_bits);
}

// A match word: the distance value in bits 0-14, its symbol in bits 15-19,
// the length above.
inline uint32_t pack_match(unsigned length, uint32_t distance_value) {
    return length << 20 | distance_symbol(distance_value) << 15 | distance_value;
}
inline unsigned match_len(uint32_t m) { return m >> 20; }
inline uint32_t match_distance(uint32_t m) { return m & 0x7FFFu; }
inline unsigned match_distance_symbol(uint32_t m) { return (m >> 15) & 31u; }

// The finder's tables hold 16-bit numbers, so that together they stay in
// a core's second-level cache: positions (the byte's index plus
// position_base) by their low 16 bits, and a tree node's children by their
// distance back from it.
//
// A head is read as the newest position with its low bits, which is the
// position written there as long as that is less than 65536 positions old.
// Every refresh_interval positions the heads older than the finder's reach
// are set to a position one beyond it; so no head gets older than the reach
// plus refresh_interval, and a head that is not renewed stays out of reach.
constexpr uint32_t position_base = 65536;  // keeps a position minus an age of 16 bits above 0
constexpr uint32_t refresh_interval = 16384;
static_assert(tree_slots + refresh_interval < 65536, "ages of any reach fit in 16 bits");
// A parent and its children are within the reach of each other when they
// are linked. no_child lies beyond every reach, so that a missing child ends
// the walk like an expired one.
constexpr uint16_t no_child = 0xFFFF;
static_assert(tree_slots <= no_child);

inline uint32_t age_of(uint16_t head, uint32_t cur) { return static_cast<uint16_t>(cur - head); }

struct Finder {
    uint16_t* head;   // per 4-byte hash, the root of its tree
    uint16_t* head3;  // per 3-byte hash, its newest position
    uint16_t* child;  // two per slot: lesser, greater
    const uint8_t* base;
    uint32_t end;
    uint32_t reach;  // the farthest distance, below tree_slots

    // Heads older than the reach get one position beyond it, as of cur.
    static void refresh(uint16_t* heads, size_t count, uint32_t cur, uint32_t reach) {
        const uint16_t expired = static_cast<uint16_t>(cur - reach - 1);
        for (size_t i = 0; i < count; ++i) heads[i] = age_of(heads[i], cur) > reach ? expired : heads[i];
    }
    void refresh(uint32_t cur) {
        refresh(head, size_t{1} << tree_hash_bits, cur, reach);
        refresh(head3, size_t{1} << short_hash_bits, cur, reach);
    }

    // Finds the matches at pos (recorded into out when `record`, longer
    // each), makes pos the root of its tree; returns the number recorded.
    // best_out gets the longest length found.
    template <bool record>
    unsigned visit(uint32_t pos, unsigned depth, uint32_t* out, unsigned* best_out) {
        const uint8_t* in = base + pos;
        unsigned max_len = std::min<uint32_t>(max_match, end - pos);
        uint32_t cur = pos + position_base;
        if ((pos & (refresh_interval - 1)) == 0) refresh(cur);
        uint32_t cutoff = cur - reach;
        unsigned n = 0;
        unsigned best = min_match - 1;
        uint16_t* h3 = &head3[short_hash(in)];
        if (record) {
            uint32_t age = age_of(*h3, cur);
            if (age <= reach) {
                const uint8_t* m = in - age;
                if (m[0] == in[0] && m[1] == in[1] && m[2] == in[2]) {
                    best = min_match;
                    out[n++] = pack_match(min_match, age - 1);
                }
            }
        }
        *h3 = static_cast<uint16_t>(cur);
        unsigned nice = std::min(nice_length, max_len);
        uint16_t* root = &head[tree_hash(in)];
        uint32_t cand = cur - age_of(*root, cur);
        *root = static_cast<uint16_t>(cur);
        // The two open links of the walk, side 0 for the lesser candidates
        // and 1 for the greater: where the next candidate of that side
        // goes, the node that link belongs to, and the length that side's
        // last candidate has in common with pos.
        uint16_t* open[2];
        open[0] = &child[2 * (cur & (tree_slots - 1))];
        open[1] = open[0] + 1;
        uint32_t owner[2] = {cur, cur};
        unsigned common[2] = {0, 0};
        for (;;) {
            if (cand < cutoff || depth-- == 0) {
                *open[0] = no_child;
                *open[1] = no_child;
                break;
            }
            const uint8_t* m = in - (cur - cand);
            uint16_t* links = &child[2 * (cand & (tree_slots - 1))];
            unsigned len = std::min(common[0], common[1]);
            if (m[len] == in[len]) {
                len = match_length(m, in, len + 1, max_len);
                if (record && len > best) {
                    best = len;
                    out[n++] = pack_match(len, cur - cand - 1);
                }
                if (len >= nice) {
                    // As good as it gets: cand's subtrees become pos's.
                    for (int side = 0; side < 2; ++side) {
                        uint32_t sub = cand - links[side];
                        *open[side] = sub < cutoff ? no_child : static_cast<uint16_t>(owner[side] - sub);
                    }
                    best = std::max(best, len);
                    break;
                }
            }
            // A lesser candidate goes to pos's lesser side, and the walk
            // goes on with its greater child; a greater one the other way
            // round.
            if (m[len] < in[len]) {
                *open[0] = static_cast<uint16_t>(owner[0] - cand);
                open[0] = &links[1];
                owner[0] = cand;
                common[0] = len;
                cand -= links[1];
            } else {
                *open[1] = static_cast<uint16_t>(owner[1] - cand);
                open[1] = &links[0];
                owner[1] = cand;
                common[1] = len;
                cand -= links[0];
            }
        }
        *best_out = best;
        return n;
    }
};

// Bit costs in sixteenths of a bit.
constexpr uint32_t unit = 16;

struct Costs {
    uint32_t literal[256];
    uint32_t length[max_match + 1];
    uint32_t distance[distance_count];  // extra bits included
};

// Costs from a code; a symbol that the code does not use is priced as a
// rare one, so that a later pass can still take it, and the only symbol of
// an alphabet (sent without bits) as one bit.
void costs_from_code(const BlockCode& code, const SymbolCounts& counts, Costs& c) {
    auto price = [](unsigned bits, uint32_t count, unsigned unused) {
        return (bits ? bits : count ? 1u : unused) * unit;
    };
    for (int s = 0; s < 256; ++s) c.literal[s] = price(code.literal_bits[s], counts.literal[s], unused_length_bits);
    for (unsigned l = min_match; l <= max_match; ++l)
        c.length[l] = price(code.literal_bits[l + 253], counts.literal[l + 253], unused_length_bits);
    for (unsigned j = 0; j < distance_count; ++j)
        c.distance[j] = price(code.distance_bits[j], counts.distance[j], unused_distance_bits) + distance_extra_bits(j) * unit;
}

// First costs of a stretch without a previous one: literals by the bytes'
// frequencies, lengths and distances by a rough model of text.
void estimate_costs(const uint8_t* data, uint32_t n, Costs& c) {
    uint32_t freq[256] = {};
    for (uint32_t i = 0; i < n; ++i) ++freq[data[i]];
    for (int s = 0; s < 256; ++s) {
        double bits = freq[s] ? std::log2(static_cast<double>(n) / freq[s]) : 14.0;
        c.literal[s] = static_cast<uint32_t>(std::clamp(bits + 1.0, 2.0, 15.0) * unit);
    }
    for (unsigned l = min_match; l <= max_match; ++l)
        c.length[l] = static_cast<uint32_t>(std::min(4.0 + std::log2(static_cast<double>(l - 1)) * 1.5, 15.0) * unit);
    for (unsigned j = 0; j < distance_count; ++j) c.distance[j] = (5 + distance_extra_bits(j)) * unit;
}

// The least of cost[l] + length[l] for l from lo to hi, and the first l
// where it is reached. Sums stay below 2^31 (a stretch's cost in
// sixteenths of a bit), so signed compares order them. Short ranges, and
// the lengths past the last four, go one length at a time (the portable
// form, which does all where the processor has no vector form).
#ifdef LEAST_LENGTH_VECTOR
constexpr unsigned min_vector_lengths = 15;  // hi - lo from which the vector loop pays
#endif
inline uint32_t least_length(const uint32_t* cost, const uint32_t* length, unsigned lo, unsigned hi,
                             unsigned* at, bool vector = true) {
    // Sum and length in one word, so that the least word has both, without
    // branches.
    uint64_t best = UINT64_MAX;
    unsigned l = lo;
#ifdef LEAST_LENGTH_VECTOR
    if (vector && hi - lo >= min_vector_lengths) {
        // Four lengths at a time, each lane keeping its least sum and the
        // first length that reached it.
        alignas(16) uint32_t lane_least[4], lane_where[4];
#if defined(__SSE2__)
        __m128i least = _mm_set1_epi32(INT32_MAX);
        __m128i where = _mm_setzero_si128();
        __m128i index = _mm_setr_epi32(static_cast<int>(lo), static_cast<int>(lo + 1), static_cast<int>(lo + 2),
                                       static_cast<int>(lo + 3));
        const __m128i four = _mm_set1_epi32(4);
        for (; l + 3 <= hi; l += 4) {
            __m128i sum = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cost + l)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(length + l)));
            __m128i less = _mm_cmplt_epi32(sum, least);
            least = _mm_or_si128(_mm_and_si128(less, sum), _mm_andnot_si128(less, least));
            where = _mm_or_si128(_mm_and_si128(less, index), _mm_andnot_si128(less, where));
            index = _mm_add_epi32(index, four);
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(lane_least), least);
        _mm_store_si128(reinterpret_cast<__m128i*>(lane_where), where);
#else
        int32x4_t least = vdupq_n_s32(INT32_MAX);
        uint32x4_t where = vdupq_n_u32(0);
        const uint32x4_t step = {0, 1, 2, 3};
        uint32x4_t index = vaddq_u32(vdupq_n_u32(lo), step);
        const uint32x4_t four = vdupq_n_u32(4);
        for (; l + 3 <= hi; l += 4) {
            int32x4_t sum = vreinterpretq_s32_u32(vaddq_u32(vld1q_u32(cost + l), vld1q_u32(length + l)));
            uint32x4_t less = vcltq_s32(sum, least);
            least = vbslq_s32(less, sum, least);
            where = vbslq_u32(less, index, where);
            index = vaddq_u32(index, four);
        }
        vst1q_u32(lane_least, vreinterpretq_u32_s32(least));
        vst1q_u32(lane_where, where);
#endif
        for (int k = 0; k < 4; ++k) best = std::min(best, uint64_t{lane_least[k]} << 9 | lane_where[k]);
    }
#else
    (void)vector;
#endif
    for (; l <= hi; ++l) best = std::min(best, uint64_t{cost[l] + length[l]} << 9 | l);
    *at = static_cast<unsigned>(best & 511u);
    return static_cast<uint32_t>(best >> 9);
}

// The cheapest tokens for data[0, n) given the matches of each position:
// cost[] and choice[] get the least cost from each position to the end and
// the token that starts it; `tokens` gets the path from position 0.
void cheapest_path(const uint8_t* data, uint32_t n, const uint32_t* start, const uint32_t* matches,
                   const Costs& c, uint32_t* cost, uint32_t* choice, std::vector<uint32_t>& tokens) {
    cost[n] = 0;
    for (uint32_t i = n; i-- > 0;) {
        uint32_t best = cost[i + 1] + c.literal[data[i]];
        uint32_t take = literal_token(data[i]);
        unsigned shorter = min_match;
        unsigned room = n - i;
        for (uint32_t k = start[i]; k < start[i + 1]; ++k) {
            unsigned len = std::min(match_len(matches[k]), room);
            if (len < shorter) break;
            uint32_t d = match_distance(matches[k]);
            uint32_t dc = c.distance[match_distance_symbol(matches[k])];
            // Lengths from `shorter` to len, all at distance d.
            unsigned l = 0;
            uint32_t total = least_length(cost + i, c.length, shorter, len, &l) + dc;
            if (total < best) {
                best = total;
                take = match_token(l, d);
            }
            shorter = len + 1;
        }
        cost[i] = best;
        choice[i] = take;
    }
    tokens.clear();
    for (uint32_t i = 0; i < n; i += token_length(choice[i])) tokens.push_back(choice[i]);
}

// The finder for a segment whose output starts at begin: its tables made
// ready and every position before begin put in, so that the output can
// match into them.
Finder start_finder(SegmentEncoder& e, const uint8_t* base, uint32_t begin, uint32_t end, uint32_t last_tree) {
    // Every head starts beyond the reach of position 0. A node's children
    // are written when it goes in, before any walk can reach it, so the
    // slots keep what the last segment left.
    const uint32_t reach = std::min<uint32_t>(e.reach, tree_slots - 1);
    const uint16_t expired = static_cast<uint16_t>(position_base - reach - 1);
    e.tree_head.assign(1u << tree_hash_bits, expired);
    e.tree_head3.assign(1u << short_hash_bits, expired);
    e.tree.resize(2 * tree_slots);
    Finder f{e.tree_head.data(), e.tree_head3.data(), e.tree.data(), base, end, reach};
    unsigned best = 0;
    for (uint32_t pos = 0; pos < begin && pos < last_tree; ++pos) f.visit<false>(pos, search_depth, nullptr, &best);
    return f;
}

// The matches of every position of the stretch [s, s + n): e.matches from
// e.match_start[i] on for position s + i. After a match of nice_length or
// more the positions it covers are only put in the tree (skip_until).
void find_stretch_matches(SegmentEncoder& e, Finder& f, uint32_t s, uint32_t n, uint32_t last_tree,
                          uint32_t& skip_until) {
    unsigned best = 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t pos = s + i;
        e.match_start[i] = count;
        if (pos >= last_tree) continue;
        if (pos < skip_until) {
            f.visit<false>(pos, search_depth, nullptr, &best);
            continue;
        }
        if (e.matches.size() < count + search_depth + 2) e.matches.resize(e.matches.size() * 2);
        count += f.visit<true>(pos, search_depth, e.matches.data() + count, &best);
        if (best >= nice_length) skip_until = pos + best;
    }
    e.match_start[n] = count;
}

// The stretch's cheapest path into e.tokens under the costs of the stretch
// before (or estimates and one more pass for the first), and the costs of
// its own codes left in costs for the next.
void parse_stretch(SegmentEncoder& e, const uint8_t* data, uint32_t n, Costs& costs, bool& have_costs) {
    int rounds = passes;
    if (!have_costs) {
        estimate_costs(data, n, costs);
        ++rounds;
    }
    SymbolCounts counts;
    BlockCode code;
    for (int round = 0; round < rounds; ++round) {
        cheapest_path(data, n, e.match_start.data(), e.matches.data(), costs, e.cost.data(), e.choice.data(),
                      e.tokens);
        count_symbols(e.tokens.data(), e.tokens.size(), counts);
        make_block_code(counts, code);
        costs_from_code(code, counts, costs);
    }
    have_costs = true;
}

// A block is held back until the next one is known: the two go out as one
// where that takes fewer bits.
class PendingBlock {
public:
    PendingBlock(SegmentEncoder& e, BitWriter& w) : e_(e), w_(w) { e_.pending.clear(); }

    // The block in e.tokens, with its counts and estimated bits, joins the
    // pending one, or the pending one goes out and this one waits.
    void add(const SymbolCounts& block_counts, uint64_t bits) {
        if (!e_.pending.empty() && e_.pending.size() + e_.tokens.size() <= max_block_symbols) {
            SymbolCounts both = counts_;
            for (int k = 0; k < literal_count; ++k) both.literal[k] += block_counts.literal[k];
            for (int k = 0; k < distance_count; ++k) both.distance[k] += block_counts.distance[k];
            uint64_t both_bits = block_bits(both, e_.pending.size() + e_.tokens.size());
            if (both_bits < bits_ + bits) {
                e_.pending.insert(e_.pending.end(), e_.tokens.begin(), e_.tokens.end());
                counts_ = both;
                bits_ = both_bits;
                return;
            }
        }
        flush();
        e_.pending.swap(e_.tokens);
        counts_ = block_counts;
        bits_ = bits;
    }

    // Writes the pending block (as several where it holds more symbols than
    // a block may), and records its tokens where the encoder keeps them.
    void flush() {
        if (e_.pending.empty()) return;
        std::vector<size_t> ends;
        if (e_.pending.size() <= max_block_symbols) {
            write_block(w_, e_.pending.data(), e_.pending.size(), counts_);
        } else {
            write_blocks(w_, e_.pending.data(), e_.pending.size(), e_.written ? &ends : nullptr);
        }
        if (e_.written) {
            if (ends.empty()) ends.push_back(e_.pending.size());
            for (size_t end : ends) e_.written->block_ends.push_back(e_.written->tokens.size() + end);
            e_.written->tokens.insert(e_.written->tokens.end(), e_.pending.begin(), e_.pending.end());
        }
        e_.pending.clear();
    }

private:
    SegmentEncoder& e_;
    BitWriter& w_;
    SymbolCounts counts_{};
    uint64_t bits_ = 0;
};

// The stretch's tokens (in e.tokens) cut into the blocks whose estimated
// bits are fewest; each block is parsed once more under its own codes and
// handed to pending.
void parse_blocks(SegmentEncoder& e, const uint8_t* data, PendingBlock& pending) {
    std::vector<size_t> ends = cheapest_cut(e.tokens.data(), e.tokens.size());
    std::vector<uint32_t>& cut = e.cut;
    cut.swap(e.tokens);
    uint32_t from = 0;
    size_t at = 0;
    for (size_t stop : ends) {
        uint32_t span = 0;
        for (size_t k = at; k < stop; ++k) span += token_length(cut[k]);
        SymbolCounts block_counts;
        BlockCode block_code;
        Costs block_costs;
        count_symbols(cut.data() + at, stop - at, block_counts);
        make_block_code(block_counts, block_code);
        costs_from_code(block_code, block_counts, block_costs);
        cheapest_path(data + from, span, e.match_start.data() + from, e.matches.data(), block_costs,
                      e.cost.data(), e.choice.data(), e.tokens);
        count_symbols(e.tokens.data(), e.tokens.size(), block_counts);
        pending.add(block_counts, block_bits(block_counts, e.tokens.size()));
        from += span;
        at = stop;
    }
}

}  // namespace

void encode_optimal(SegmentEncoder& e, const uint8_t* base, uint32_t begin, uint32_t end, BitWriter& w) {
    uint32_t last_tree = end >= 4 ? end - 3 : 0;  // the tree hash reads four bytes
    Finder f = start_finder(e, base, begin, end, last_tree);
    e.match_start.resize(stretch_size + 1);
    e.matches.resize(static_cast<size_t>(stretch_size) * 4);
    e.cost.resize(stretch_size + 1);
    e.choice.resize(stretch_size + 1);
    Costs costs;
    bool have_costs = false;
    PendingBlock pending(e, w);
    uint32_t skip_until = begin;
    for (uint32_t s = begin; s < end;) {
        uint32_t n = std::min(stretch_size, end - s);
        find_stretch_matches(e, f, s, n, last_tree, skip_until);
        parse_stretch(e, base + s, n, costs, have_costs);
        parse_blocks(e, base + s, pending);
        s += n;
    }
    pending.flush();
}

uint32_t least_length_of(const uint32_t* cost, const uint32_t* length, unsigned lo, unsigned hi, unsigned* at,
                         bool vector) {
    return least_length(cost, length, lo, hi, at, vector);
}
