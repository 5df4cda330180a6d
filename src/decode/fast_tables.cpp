// Building the fast tables: the main table by runs of one size per code
// length, with the distance folded into the entries of length codes where
// both fit, then the sub-tables of the longer codes.
#include "decode/fast_tables.h"

#include <cstring>
#include <utility>

namespace decoder {

namespace {

// Stores n copies of a table entry; runs of 16 bytes or more go by 16-byte
// stores, two at a time from 32 bytes on (n is a power of two, so such a
// run is a whole number of them).
template <class Entry>
inline void fill_entries(Entry* out, uint32_t n, Entry e) {
    size_t size = n * sizeof(Entry);
    if (size < 16) {
        for (uint32_t i = 0; i < n; ++i) out[i] = e;
        return;
    }
    uint64_t word = sizeof(Entry) == 8 ? static_cast<uint64_t>(e) : static_cast<uint64_t>(e) * 0x100000001ull;
    const uint64_t words[2] = {word, word};
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    if (size == 16) {
        std::memcpy(bytes, words, 16);
        return;
    }
    for (size_t at = 0; at < size; at += 32) {
        std::memcpy(bytes + at, words, 16);
        std::memcpy(bytes + at + 16, words, 16);
    }
}

// Fills the sub-tables of a complete code: its codes longer than main_bits,
// symbols[0..count) in canonical order, the first of them with the
// canonical 16-bit code position code; next is the first free entry after
// the main table. Codes that share a main-table prefix form one sub-table,
// indexed by the bits after the prefix, as many as its longest code needs.
// make(symbol, length, code) gives a symbol's entry. False when the tables
// would not fit (not for a complete code).
template <class Entry, class Make>
bool fill_subtables(const uint16_t* symbols, int count, const uint8_t* lengths, uint32_t code, int main_bits,
                    Entry* table, int table_size, Make make) {
    int next = 1 << main_bits;
    int k = 0;
    while (k < count) {
        // One sub-table: the codes that share this prefix. Canonical order
        // puts them together, longest last; they fill the prefix exactly.
        uint32_t prefix = code >> (16 - main_bits);
        uint32_t prefix_end = (prefix + 1) << (16 - main_bits);
        int last = k;
        uint32_t c = code;
        while (c < prefix_end) c += 0x10000u >> lengths[symbols[last++]];
        int sub_bits = lengths[symbols[last - 1]] - main_bits;
        if (next + (1 << sub_bits) > table_size) return false;
        table[prefix] = static_cast<uint32_t>(next) << 16 | static_cast<uint32_t>(sub_bits) << 8 | entry_subtable;
        Entry* sub = table + next;
        for (; k < last; ++k) {
            int len = lengths[symbols[k]];
            uint32_t n = 1u << (main_bits + sub_bits - len);
            fill_entries(sub, n, make(symbols[k], len, code >> (16 - len)));
            sub += n;
            code += 0x10000u >> len;
        }
        next += 1 << sub_bits;
    }
    return true;
}

// The entry of a literal byte and of a length code (symbols 256 and up),
// with len bits; a length code's entry carries no distance here.
constexpr uint64_t literal_byte_entry(unsigned byte, uint32_t len) {
    return uint64_t{16} << 32 | byte << 24 | entry_literal | len;
}
constexpr uint64_t length_code_entry(unsigned symbol, uint32_t len) { return (symbol - 254) << 16 | len; }

}  // namespace

// Either of the two: in canonical order literals and lengths come mixed.
uint64_t literal_entry(unsigned symbol, int len, uint32_t) {
    uint32_t bits = static_cast<uint32_t>(len);
    return symbol < 256 ? literal_byte_entry(symbol, bits) : length_code_entry(symbol, bits);
}

uint64_t distance_entry(unsigned symbol, int len, uint32_t code) {
    uint32_t extra = symbol ? symbol - 1 : 0;
    uint32_t base = symbol ? (1u << extra) + 1 : 1;
    uint32_t offset = base - (code << extra);
    return static_cast<uint64_t>(offset) << 32 | static_cast<uint32_t>(len) << 8 | (static_cast<uint32_t>(len) + extra);
}

namespace {

// Stores n copies of a main-table entry (n a power of two, known here):
// 16-byte stores, four at a time from 8 entries on.
template <uint32_t n>
inline void store_copies(uint64_t* out, uint64_t e) {
    if constexpr (n == 1) {
        *out = e;
    } else {
        const uint64_t pair[2] = {e, e};
        constexpr uint32_t step = n < 8 ? n : 8;
        for (uint32_t s = 0; s < n; s += step)
            for (uint32_t t = 0; t < step; t += 2) std::memcpy(out + s + t, pair, 16);
    }
}

// The most bits a length code of the main table leaves for a distance code.
constexpr int max_room_bits = fast_literal_bits - 1;

// The main-table entries of the length codes of one code length, room bits
// shorter than the table's: the entries that follow a length code in
// the main table, one per value of the room bits after it. Where a whole
// distance code fits in those bits, the entry carries the distance: the
// length code's entry with entry_with_distance, the bits of both codes and
// the distance's extra bits, and the distance entry's offset minus the
// length code shifted above the distance bits (the number read then holds
// it). The rest begin longer distance codes and are the length code's own
// entry. Consecutive length codes differ by one in their code, so each
// entry moves by a fixed step from one length code to the next: entry holds
// the entries of the next length code before its symbol and bit count are
// added, step what to take off them for the one after.
struct LengthRun {
    alignas(16) uint64_t entry[1 << max_room_bits];
    alignas(16) uint64_t step[1 << max_room_bits];
    // The distance codes of the distance main table in code order (by
    // length, then symbol): their entries for length code 0, their steps,
    // and how many have each length up to fast_distance_bits.
    uint64_t distance[distance_symbols];
    uint64_t distance_step[distance_symbols];
    uint8_t per_length[fast_distance_bits + 1] = {};

    // From the distance main table (a complete code).
    explicit LengthRun(const uint64_t* table) {
        int k = 0;
        for (int i = 0; i < (1 << fast_distance_bits) && !(table[i] & entry_subtable); ++k) {
            uint64_t d = table[i];
            int len = static_cast<int>((d >> 8) & 31);
            uint32_t bits = static_cast<uint32_t>(d & 63);
            distance[k] = (d & ~uint64_t{0xFFFFFFFF}) | entry_with_distance | bits;
            distance_step[k] = uint64_t{1} << (32 + bits);
            ++per_length[len];
            i += 1 << (fast_distance_bits - len);
        }
    }

    // For the length code code: the distance codes that fit, in code
    // order, each filling its share (those of one length the same share);
    // then those that begin longer codes.
    template <int room>
    void start(uint32_t code) {
        int s = 0;
        int k = 0;
        if constexpr (room < fast_distance_bits) {
            [&]<int... lens>(std::integer_sequence<int, lens...>) {
                (fill_shares<room, lens + 1>(code, s, k), ...);
            }(std::make_integer_sequence<int, room>());
        } else {
            // Length codes of 3 bits or fewer, which are rare: one loop
            // for every share size keeps the module small.
            for (int len = 1; len <= fast_distance_bits; ++len) {
                int share = 1 << (room - len);
                for (int end = k + per_length[len]; k < end; ++k) {
                    uint64_t e = distance[k] - code * distance_step[k];
                    for (int t = 0; t < share; ++t) {
                        entry[s + t] = e;
                        step[s + t] = distance_step[k];
                    }
                    s += share;
                }
            }
        }
        for (; s < (1 << room); ++s) entry[s] = step[s] = 0;
    }
    // The shares of the distance codes of length len, from slot s and code k.
    template <int room, int len>
    void fill_shares(uint32_t code, int& s, int& k) {
        constexpr uint32_t share = 1u << (room - len);
        for (int end = k + per_length[len]; k < end; ++k) {
            store_copies<share>(entry + s, distance[k] - code * distance_step[k]);
            store_copies<share>(step + s, distance_step[k]);
            s += share;
        }
    }
};

// The main-table runs of the codes of one length, room bits shorter than
// the table: symbols[0..count) in symbol order, literals first, the first
// run at out. Returns the end of the last run.
template <int room>
__attribute__((noinline)) uint64_t* fill_runs(uint64_t* out, const uint16_t* symbols, int count, uint64_t* table,
                                              LengthRun& run) {
    constexpr uint32_t n = 1u << room;
    constexpr uint32_t len = fast_literal_bits - room;
    int j = 0;
    for (; j < count && symbols[j] < 256; ++j) {
        store_copies<n>(out, literal_byte_entry(symbols[j], len));
        out += n;
    }
    if (j == count) return out;
    run.template start<room>(static_cast<uint32_t>(out - table) >> room);
    uint64_t* __restrict entry = run.entry;
    const uint64_t* __restrict step = run.step;
    // Two length codes at a time: one pass over the run's entries.
    for (; j + 1 < count; j += 2) {
        uint64_t own = length_code_entry(symbols[j], len);
        uint64_t next_own = length_code_entry(symbols[j + 1], len);
        uint64_t* __restrict at = out;
        for (uint32_t s = 0; s < n; ++s) {
            uint64_t e = entry[s];
            at[s] = e + own;
            e -= step[s];
            at[n + s] = e + next_own;
            entry[s] = e - step[s];
        }
        out += 2 * n;
    }
    if (j < count) {
        uint64_t own = length_code_entry(symbols[j], len);
        for (uint32_t s = 0; s < n; ++s) out[s] = entry[s] + own;
        out += n;
    }
    return out;
}

// The distance main-table runs of the codes of one length, room bits
// shorter than the table: symbols[0..count) in symbol order.
template <int room>
__attribute__((noinline)) uint64_t* fill_distance_runs(uint64_t* out, const uint16_t* symbols, int count,
                                                       uint64_t* table) {
    constexpr uint32_t n = 1u << room;
    for (int j = 0; j < count; ++j) {
        store_copies<n>(out, distance_entry(symbols[j], fast_distance_bits - room,
                                            static_cast<uint32_t>(out - table) >> room));
        out += n;
    }
    return out;
}

}  // namespace

// The distance fast table of a complete code: the symbols sorted by
// length (by symbol within a length) fill runs of one size per length.
// False when the tables would not fit (not for a complete code).
bool build_distance_fast(DecoderState& st) {
    const uint16_t* per_length = st.aux_counts.per_length;
    // Symbols without a code go past the coded ones, out of the way.
    uint16_t offset[17];
    offset[0] = distance_symbols;
    offset[1] = 0;
    for (int len = 1; len < 16; ++len) offset[len + 1] = static_cast<uint16_t>(offset[len] + per_length[len]);
    int coded = offset[16] + per_length[16];
    uint16_t sorted[2 * distance_symbols];
    for (int i = 0; i < distance_symbols; ++i) sorted[offset[st.aux_lengths[i]]++] = static_cast<uint16_t>(i);
    uint64_t* const table = st.fast_distance;
    uint64_t* out = table;
    const uint16_t* next = sorted;
    // Each length by a call of its own, the shortest first.
    [&]<int... lens>(std::integer_sequence<int, lens...>) {
        ((out = fill_distance_runs<fast_distance_bits - 1 - lens>(out, next, per_length[lens + 1], table),
          next += per_length[lens + 1]),
         ...);
    }(std::make_integer_sequence<int, fast_distance_bits>());
    uint32_t code = static_cast<uint32_t>(out - table) << (16 - fast_distance_bits);
    return fill_subtables(next, static_cast<int>(sorted + coded - next), st.aux_lengths, code, fast_distance_bits,
                          table, fast_distance_size, distance_entry);
}

// The literal/length fast table of a complete code, the distance fast table
// already built: symbols_by_length lists each length's symbols in symbol
// order, literals before lengths, which is canonical order. Each code length
// fills runs of one size: literals as n copies of their entry, lengths by
// a LengthRun. False when the tables would not fit (not for a complete code).
bool build_literal_fast(DecoderState& st) {
    const uint16_t* per_length = st.literal_counts.per_length;
    uint64_t* const table = st.fast_literal;
    uint64_t* out = table;
    LengthRun run(st.fast_distance);
    // Each length by a call of its own, the shortest first.
    [&]<int... lens>(std::integer_sequence<int, lens...>) {
        ((out = per_length[lens + 1] ? fill_runs<fast_literal_bits - 1 - lens>(out, st.symbols_by_length[lens + 1],
                                                                             per_length[lens + 1], table, run)
                                     : out),
         ...);
    }(std::make_integer_sequence<int, fast_literal_bits>());
    // The longer codes in canonical order.
    uint16_t longer[literal_symbols];
    int count = 0;
    for (int len = fast_literal_bits + 1; len <= 16; ++len) {
        std::memcpy(longer + count, st.symbols_by_length[len], per_length[len] * sizeof longer[0]);
        count += per_length[len];
    }
    uint32_t code = static_cast<uint32_t>(out - table) << (16 - fast_literal_bits);
    return fill_subtables(longer, count, st.symbol_lengths, code, fast_literal_bits, table, fast_literal_size,
                          literal_entry);
}

}  // namespace decoder
