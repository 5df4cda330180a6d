// The decoder of methods 1 to 3.
//
// The stream is a sequence of blocks: a 16-bit symbol count, the code of the
// code-length alphabet, the literal/length code, the distance code, then the
// symbols. There is no end mark: decoding stops when the entry's original
// size has been produced.
//
// Every code is kept in two forms, both in the DecoderState:
//  - the canonical table of the format: lookup by the top 12 (literal/length)
//    or 8 (small alphabets) bits of the 16-bit bit window, codes longer than
//    the table continued in a binary tree walked bit by bit. It stands for
//    every code; it defines what lengths that do not form a complete code
//    decode to (a code that fills its space only modulo 65536, or no code at
//    all, which leaves the previous table standing). The bulk input builds
//    it only where it is read or a later code builds on it.
//  - for complete codes, fast tables: a main table with sub-tables for longer
//    codes, each entry carrying what the symbol means and the whole number
//    of bits it takes (distance extra bits included).
//
// Two bit inputs with the same meaning: the byte-at-a-time BitReader, which
// walks the canonical tables (the reference), and a bulk input that keeps a
// 64-bit bit buffer over a staging buffer filled from the archive stream
// (ungarbled, zeros past the compressed size, 0xFF past the end of the file)
// and runs the fast tables. At the end the bulk input settles the byte count,
// the stream position, the garble cursor and the bit state exactly as the
// BitReader would have left them.
#include "decode/huffman.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "common/records.h"
#include "decode/bit_reader.h"
#include "decode/code_tables.h"
#include "decode/decode_entry.h"
#include "decode/garble.h"
#include "format/bits.h"
#include "format/crc32.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "host/host.h"
#include "host/stream.h"

void (*bad_data_pause)(int seconds) = host_sleep_seconds;

void report_bad_data() {
    if (header.is_garbled) {
        bad_data_pause(5);
        msg_printf("Bad file data or bad password, ");
    } else {
        msg_printf("Bad file data, ");
    }
}

namespace {

constexpr int literal_table_bits = 12;
constexpr int aux_table_bits = 8;
constexpr int literal_table_size = 1 << literal_table_bits;
constexpr int aux_table_size = 1 << aux_table_bits;
constexpr unsigned no_symbol = 0xFFFF;

// A valid stream never looks further than two bytes past its data; a
// decoder that has taken more than this many bytes that are not data (past
// the compressed size or the end of the file) is decoding noise.
constexpr int64_t overrun_limit = 8;

// Fast table entries, literal/length (64 bits):
//   bits 0-5    bits the entry takes; 0 for a pointer
//   bits 8-11   pointer: sub-table index bits
//   bit 13      sub-table pointer; bits 16-31 the sub-table's first entry
//   bits 16-23  otherwise the match length - 1: 0 for a literal, 2 to 255
//   bit 14      literal; bits 24-31 the byte, bits 32-63 the number 16, so
//               that a literal reads as a match 16 + its code bits back
//               (which the loop that copies literals as matches relies on)
//   bit 15      a match whose distance comes with it: a length code and the
//               distance code after it both fit in the main table's bits.
//               Bits 0-5 count both codes and the extra bits, bits 32-63 are
//               an offset as in a distance entry, for all those bits read
//               as one number.
// Distance entries (64 bits): the low half as above, bits 0-5 counting the
// code and its extra bits, bits 8-12 the code's length; the high half a
// 32-bit offset that, added to those bits read as one number (code bits,
// then extra bits), gives the distance value + 1: 2^(symbol-1) + extra + 1,
// minus the code shifted above the extra bits. So one shift and one add
// give the distance.
constexpr uint32_t entry_subtable = 1u << 13;
constexpr uint32_t entry_literal = 1u << 14;
constexpr uint32_t entry_with_distance = 1u << 15;
constexpr int fast_literal_bits = 11;
constexpr int fast_distance_bits = 8;
// Room for the main table and every sub-table a complete code can need: a
// sub-table of 2^s entries holds at least s + 1 codes, so no code needs more
// than 2^5 / 6 entries (literal/length) or 2^8 / 9 (distance).
constexpr int fast_literal_size = (1 << fast_literal_bits) + literal_symbols * 32 / 6 + 32;
constexpr int fast_distance_size = (1 << fast_distance_bits) + distance_symbols * 256 / 9 + 256;

// How many codes of each length 1 to 16 lengths (0 to 16) hold; index 0
// is left at 0.
struct LengthCounts {
    uint16_t per_length[17] = {};
};

// What the canonical literal/length table holds. The bulk input builds it
// only when it is read: for a code that is not complete (which decodes
// through what the table held before) or a block that cannot run the fast
// tables. Until then it stands for the table of an entry's start (all
// zeros), of a complete code whose lengths are kept, or of the one-symbol
// form; none of these owes anything to what the table held before.
enum class LiteralTable : uint8_t { built, zeros, pending_code, pending_single };

struct DecoderState {
    uint8_t symbol_lengths[literal_symbols];
    uint8_t aux_lengths[length_symbols];
    uint16_t symbol_table[literal_table_size];
    uint16_t aux_table[aux_table_size];
    CodeTree tree;
    uint32_t block_left;
    bool fast_ready;  // both codes of the block are complete: fast tables hold them
    // aux_table stands for all zeros, the table of an entry's start, until
    // the entry's first small code is built.
    bool aux_table_zeros;
    // The bulk input leaves a small alphabet's canonical table unbuilt
    // where its code is complete with no code longer than the table (it
    // then fills the table whole and makes no tree nodes) and the fast
    // tables serve it: aux_table then stands for the table of the first
    // aux_pending lengths of pending_aux (0: none pending). It is built when
    // read, or when a code that is not complete builds on it.
    int aux_pending;
    uint8_t pending_aux[length_symbols];
    // The code-length code's fast table while its canonical table is
    // pending: what its symbol means << 8 | its bits, by the next 8 bits.
    uint16_t length_code[aux_table_size];
    LiteralTable literal_table;
    uint16_t pending_single;      // the symbol of a pending one-symbol form
    LengthCounts literal_counts;  // of symbol_lengths
    LengthCounts aux_counts;      // of aux_lengths, but for the one-symbol form
    // The literal/length symbols of each code length in symbol order, as
    // read (those of length 0 only where read one by one).
    uint16_t symbols_by_length[17][512];  // a power of two apart: one shift finds a list
    uint8_t pending_lengths[literal_symbols];
    uint64_t fast_literal[fast_literal_size];
    uint64_t fast_distance[fast_distance_size];
};

// The tree nodes that a walk can reach without the entry having made them:
// a code-length symbol of 17 or 18 left in the small alphabets' table reads
// as a node of the distance alphabet. Every other node a walk reaches is
// made (and cleared) by a table build of the same entry, for the tables
// start the entry empty.
constexpr int first_foreign_node = distance_symbols;
constexpr int foreign_nodes = length_symbols - distance_symbols;

// Walks the tree from node j with the bits of the 16-bit window from
// first_bit downward; bits below bit 0 count as 0. A walk longer than the
// tree has nodes runs in a circle (tables left from another alphabet):
// no_symbol, bad data.
unsigned walk_tree(const CodeTree& tree, unsigned j, unsigned alphabet, unsigned window, int first_bit) {
    int bit = first_bit;
    for (int steps = 0; j >= alphabet; ++steps) {
        if (steps >= tree_nodes || j >= static_cast<unsigned>(tree_nodes)) return no_symbol;
        unsigned b = bit >= 0 ? (window >> bit) & 1u : 0u;
        --bit;
        j = b ? tree.right[j] : tree.left[j];
    }
    return j;
}

// ---------------------------------------------------------------------------
// Fast tables.

// Whether the lengths counted form a complete code: they fill the code
// space exactly, not merely modulo 65536.
bool complete_code(const LengthCounts& counts) {
    const uint16_t* per_length = counts.per_length;
    uint32_t sum = 0;
    for (int len = 1; len <= 16; ++len) sum += per_length[len] << (16 - len);
    return sum == 0x10000u;
}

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

// Either of the two: in canonical order literals and lengths come mixed.
uint64_t literal_entry(unsigned symbol, int len, uint32_t) {
    uint32_t bits = static_cast<uint32_t>(len);
    return symbol < 256 ? literal_byte_entry(symbol, bits) : length_code_entry(symbol, bits);
}

// The byte of a literal entry, the length of a match entry.
inline uint8_t entry_byte(uint64_t e) { return static_cast<uint8_t>(e >> 24); }
inline uint32_t entry_length(uint64_t e) { return (static_cast<uint32_t>(e >> 16) & 0xFF) + 1; }

uint64_t distance_entry(unsigned symbol, int len, uint32_t code) {
    uint32_t extra = symbol ? symbol - 1 : 0;
    uint32_t base = symbol ? (1u << extra) + 1 : 1;
    uint32_t offset = base - (code << extra);
    return static_cast<uint64_t>(offset) << 32 | static_cast<uint32_t>(len) << 8 | (static_cast<uint32_t>(len) + extra);
}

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

// ---------------------------------------------------------------------------
// Bit inputs.

// The byte-at-a-time input.
struct PerByteInput {
    static constexpr bool bulk = false;
    void begin() { bits_begin(); }
    void ensure() {}
    void top_up() {}
    unsigned peek16() const { return bit_reader.bit_buffer; }
    void consume(int n) { fill_bits(n); }
    int64_t missing() const { return bit_reader.missing; }
    void finish() {}
};

// The bulk input.
constexpr size_t stage_size = 16384;
constexpr size_t pad_step = 64;

struct BulkInput {
    static constexpr bool bulk = true;
    uint64_t acc = 0;  // the next bits, most significant first
    int nbits = 0;     // how many of them are valid
    const uint8_t* p = nullptr;    // next byte to move into acc
    const uint8_t* end = nullptr;  // end of the staged bytes
    int64_t stage_base = 0;  // entry byte index of stage[0]
    int64_t staged = 0;      // entry bytes staged so far
    int64_t fetched = 0;     // bytes read from the archive stream
    int64_t limit = 0;       // the compressed size at the start
    int64_t entry_start = 0;
    bool at_end = false;
    bool garbled = false;
    const char* password = "";
    size_t password_length = 0;
    size_t cursor_start = 0;
    size_t cursor = 0;
    uint8_t modifier = 0;
    // The data comes from the archive stream, or from memory (source_left
    // bytes at source, then the end of the file).
    bool from_memory = false;
    const uint8_t* source = nullptr;
    size_t source_left = 0;
    uint8_t stage[stage_size + 16];

    size_t peek_source(const unsigned char** data) {
        if (from_memory) {
            *data = source;
            return source_left;
        }
        return archive_stream ? stream_peek(archive_stream, data) : 0;
    }
    void consume_source(size_t n) {
        if (from_memory) {
            source += n;
            source_left -= n;
        } else {
            stream_consume(archive_stream, n);
        }
    }

    void restage() {
        size_t keep = static_cast<size_t>(end - p);
        std::memmove(stage, p, keep);
        stage_base += p - stage;
        p = stage;
        uint8_t* out = stage + keep;
        uint8_t* first_new = out;
        size_t room = stage_size - keep;
        while (room > 0) {
            if (staged < limit && !at_end) {
                const unsigned char* data = nullptr;
                size_t n = peek_source(&data);
                if (n == 0) {
                    at_end = true;
                    continue;
                }
                n = std::min({n, room, static_cast<size_t>(limit - staged)});
                std::memcpy(out, data, n);
                consume_source(n);
                fetched += static_cast<int64_t>(n);
                staged += static_cast<int64_t>(n);
                out += n;
                room -= n;
            } else {
                // Past the end of the file 0xFF, past the compressed size 0;
                // a little at a time, for a valid stream never reads far
                // into them.
                size_t n = std::min(room, pad_step);
                if (staged < limit) n = std::min(n, static_cast<size_t>(limit - staged));
                std::memset(out, staged < limit ? 0xFF : 0x00, n);
                staged += static_cast<int64_t>(n);
                out += n;
                room -= n;
                if (static_cast<size_t>(out - stage) >= pad_step) break;
            }
        }
        if (garbled) {
            for (uint8_t* q = first_new; q < out; ++q) {
                *q ^= static_cast<uint8_t>(modifier + static_cast<uint8_t>(password[cursor]));
                if (password_length && ++cursor >= password_length) cursor = 0;
            }
        }
        end = out;
    }

    // At least 56 valid bits after it; needs 8 staged bytes at p.
    void refill_from_stage() {
        uint64_t w;
        std::memcpy(&w, p, 8);
        w = byte_swap64(w);
        acc |= w >> nbits;
        p += (63 - nbits) >> 3;
        nbits |= 56;
    }
    void refill() {
        if (end - p < 8) restage();
        refill_from_stage();
    }

    void begin() {
        if (!from_memory) {
            limit = header.compressed_size > 0 ? header.compressed_size : 0;
            entry_start = archive_stream ? stream_tell(archive_stream) : 0;
            garbled = header.is_garbled;
            password = settings.password.c_str();
            modifier = header.garble_modifier;
            cursor_start = garble_cursor;
        }
        password_length = std::strlen(password);
        if (cursor_start >= password_length) cursor_start = 0;
        cursor = cursor_start;
        acc = 0;
        nbits = 0;
        p = end = stage;
        stage_base = staged = fetched = 0;
        at_end = false;
        refill();
    }
    void ensure() {
        if (nbits < 48) refill();
    }
    unsigned peek16() const { return static_cast<unsigned>(acc >> 48); }
    void consume(int n) {
        acc <<= n;
        nbits -= n;
    }
    int64_t used_bits() const { return (stage_base + (p - stage)) * 8 - nbits; }
    // Bytes the byte-at-a-time reader would have taken so far.
    int64_t taken() const { return (used_bits() + 16 + 7) / 8; }
    int64_t missing() const { return std::max<int64_t>(0, taken() - fetched); }

    // Where the byte-at-a-time reader would stand: it has taken
    // ceil((bits used + 16) / 8) bytes.
    DecodeEnd end_state() {
        ensure();
        DecodeEnd e;
        int64_t used = used_bits();
        e.taken = taken();
        e.fetched = fetched;
        e.garbled = garbled && password_length;
        e.cursor = e.garbled ? static_cast<size_t>((cursor_start + static_cast<uint64_t>(e.taken)) % password_length)
                             : 0;
        int pending = static_cast<int>(e.taken * 8 - used - 16);
        e.bits.bit_buffer = static_cast<uint16_t>(acc >> 48);
        e.bits.pending_count = static_cast<uint8_t>(pending);
        e.bits.pending_byte =
            pending ? static_cast<uint8_t>(((acc << 16) >> 56) & (0xFFu << (8 - pending))) : 0;
        e.bits.missing = static_cast<uint32_t>(std::max<int64_t>(0, e.taken - fetched));
        return e;
    }
    // Leaves everything as the byte-at-a-time reader would.
    void finish() { settle_decoded_entry(end_state(), entry_start); }
};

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

// ---------------------------------------------------------------------------
// Block headers.

// Whether no code is longer than the small alphabets' table.
bool fits_aux_table(const LengthCounts& counts) {
    uint32_t longer = 0;
    for (int len = aux_table_bits + 1; len <= 16; ++len) longer |= counts.per_length[len];
    return longer == 0;
}

// Stores n copies of a canonical table value (n a power of two): eight at a
// time where there are eight or more, else four or one at a time.
inline void fill_table(uint16_t* out, unsigned n, uint16_t value) {
    uint64_t word = 0x0001000100010001ull * value;
    if (n >= 8) {
        for (unsigned at = 0; at < n; at += 8) {
            std::memcpy(out + at, &word, 8);
            std::memcpy(out + at + 4, &word, 8);
        }
    } else if (n == 4) {
        std::memcpy(out, &word, 8);
    } else {
        for (unsigned at = 0; at < n; ++at) out[at] = value;
    }
}

// Brings aux_table to the table it stands for.
void build_pending_aux_table(DecoderState& st) {
    if (st.aux_pending == 0) return;
    build_code_table(st.tree, st.aux_pending, st.pending_aux, aux_table_bits, st.aux_table, aux_table_size);
    st.aux_pending = 0;
}

// What each code-length symbol means: a length (0 to 16), or a run of
// zeros (zero_run, long_run for the one of 20 + 9 bits).
constexpr unsigned zero_run = 0x20;
constexpr unsigned long_run = 0x40;
constexpr uint8_t meaning_of_length_symbol[length_symbols] = {
    0, zero_run, zero_run | long_run, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The fast table of a complete code-length code with no code longer than
// the table: its meaning << 8 | its bits, for each code's share of the
// table in canonical order, which is symbol order within a length.
void build_length_code(DecoderState& st) {
    const uint16_t* per_length = st.aux_counts.per_length;
    uint16_t start[aux_table_bits + 1];
    start[1] = 0;
    for (int len = 1; len < aux_table_bits; ++len)
        start[len + 1] = static_cast<uint16_t>(start[len] + (per_length[len] << (aux_table_bits - len)));
    for (int c = 0; c < length_symbols; ++c) {
        int len = st.aux_lengths[c];
        if (len == 0) continue;
        unsigned n = 1u << (aux_table_bits - len);
        fill_table(st.length_code + start[len], n, static_cast<uint16_t>(meaning_of_length_symbol[c] << 8 | len));
        start[len] = static_cast<uint16_t>(start[len] + n);
    }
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

// Brings the canonical literal/length table to what it stands for.
void build_pending_literal_table(DecoderState& st) {
    switch (st.literal_table) {
    case LiteralTable::built:
        return;
    case LiteralTable::zeros:
        std::memset(st.symbol_table, 0, sizeof st.symbol_table);
        break;
    case LiteralTable::pending_code:
        build_code_table(st.tree, literal_symbols, st.pending_lengths, literal_table_bits, st.symbol_table,
                         literal_table_size);
        break;
    case LiteralTable::pending_single:
        std::fill_n(st.symbol_table, literal_table_size, st.pending_single);
        break;
    }
    st.literal_table = LiteralTable::built;
}

// The bulk input's bit buffer and staging pointers held in locals, for a
// loop that stores bytes: a byte store may alias the input's members, which
// would keep them in memory. sync() hands them back.
struct HeldBits {
    BulkInput& in;
    uint64_t acc;
    int nbits;
    const uint8_t* p;
    const uint8_t* end;
    explicit HeldBits(BulkInput& b) : in(b), acc(b.acc), nbits(b.nbits), p(b.p), end(b.end) {}
    // At least 56 valid bits after it, without a branch on how many there
    // are: the bytes at p go in below the valid bits (over the same bits
    // where a part of them is in already).
    void top_up() {
        if (end - p < 8) {
            in.p = p;
            in.restage();
            p = in.p;
            end = in.end;
        }
        uint64_t w;
        std::memcpy(&w, p, 8);
        acc |= byte_swap64(w) >> nbits;
        p += (63 - nbits) >> 3;
        nbits |= 56;
    }
    unsigned peek16() const { return static_cast<unsigned>(acc >> 48); }
    void consume(int n) {
        acc <<= n;
        nbits -= n;
    }
    void sync() {
        in.acc = acc;
        in.nbits = nbits;
        in.p = p;
    }
};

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

// ---------------------------------------------------------------------------
// The decoding loop.

// The window lives in a line of windows: the 26624 bytes before the window
// being filled, then room for four windows, then room for a match that runs
// past a window's end and for word copies that write a little beyond a
// match. Each full window goes to the sink where it stands; only when the
// last one is full does it slide down to the front as the history of the
// next. Matches never wrap.
constexpr size_t windows_in_line = 4;
constexpr size_t line_slack = 512;

// Windows in the line of an entry: no more than its size needs.
size_t windows_for(uint32_t original) {
    size_t needed = (static_cast<size_t>(original) + window_size - 1) / window_size;
    return std::clamp<size_t>(needed, 1, windows_in_line);
}


struct Output {
    uint8_t* win;
    size_t pos = window_size;        // next byte; below it the history
    size_t flush_at = 2 * window_size;  // end of the window being filled
    size_t line_end = 0;                // end of the line's last window
    bool history_full = false;
    // A distance beyond the window or before the entry's first byte points
    // at undefined window contents: bad data.
    bool reaches(uint32_t back) const {
        // Until the first window is full, the entry's bytes start at window_size.
        return back <= static_cast<uint32_t>(window_size) && (history_full || back <= pos - window_size);
    }
};

inline void copy16(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 16); }
inline void copy8(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 8); }

// Copies a match of length bytes from back bytes before dst, in increasing
// order as the byte-wise copy does. Word copies read only bytes already in
// place and may write up to 31 bytes beyond the match; those are overwritten
// later. Matches 16 or more bytes back are copied inline; the nearer ones
// (a few in a hundred) out of line, so that the loop keeps its registers.
__attribute__((noinline)) void copy_near_match(uint8_t* dst, uint32_t back, uint32_t length) {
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

// A match from 16 or more bytes back.
DOZADAV_ALWAYS_INLINE void copy_far_match(uint8_t* dst, const uint8_t* src, uint32_t length) {
    copy16(dst, src);
    copy16(dst + 16, src + 16);
    if (length > 32) [[unlikely]] {
        for (uint32_t k = 32; k < length; k += 16) copy16(dst + k, src + k);
    }
}

DOZADAV_ALWAYS_INLINE void copy_match(uint8_t* dst, uint32_t back, uint32_t length) {
    if (back < 16) [[unlikely]] {
        copy_near_match(dst, back, length);
        return;
    }
    copy_far_match(dst, dst - back, length);
}

enum class Step { go_on, bad_data };

// The entry of the literal/length code at the head of acc (main table, then
// sub-table).
inline uint64_t literal_lookup(const uint64_t* table, uint64_t acc) {
    uint64_t e = table[acc >> (64 - fast_literal_bits)];
    if (e & entry_subtable)
        e = table[((e >> 16) & 0xFFFF) +
                  static_cast<uint32_t>((acc << fast_literal_bits) >> (64 - ((e >> 8) & 0xF)))];
    return e;
}

// The entry of the distance code at the head of acc.
inline uint64_t distance_lookup(const uint64_t* table, uint64_t acc) {
    uint64_t d = table[acc >> (64 - fast_distance_bits)];
    if (d & entry_subtable)
        d = table[((d >> 16) & 0xFFFF) +
                  static_cast<uint32_t>((acc << fast_distance_bits) >> (64 - ((d >> 8) & 0xF)))];
    return d;
}

// The distance value + 1 of a distance entry: its code and extra bits at
// the head of acc, read as one number, plus the entry's offset.
// (Those bits are 1 to 63, so 64 minus their count is its negation modulo
// 64.)
inline uint32_t back_of(uint64_t d, uint64_t acc) {
    return static_cast<uint32_t>(d >> 32) + static_cast<uint32_t>(acc >> ((0 - d) & 63));
}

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
// subtracted from it (their bits 0-5 are the count).
//
// A step may produce up to 256 bytes; it runs only while more than that
// many are left to produce.
constexpr int32_t step_output = 256;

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

template <bool history_full>
Step fast_loop(BulkInput& in, DecoderState& st, Output& o, int32_t& remaining) {
#if defined(__x86_64__)
    if (has_bmi2) return fast_loop_bmi2<history_full>(in, st, o, remaining);
#endif
    return fast_loop_plain<history_full>(in, st, o, remaining);
}

// One symbol the plain way: the canonical tables with the 16-bit window
// (byte-at-a-time input, or codes without a fast form), else the fast
// tables.
template <class In>
Step one_symbol(In& in, DecoderState& st, Output& o, int32_t& remaining) {
    --st.block_left;
    uint32_t length = 0;
    uint32_t back = 0;
    uint8_t* win = o.win;
    bool done = false;
    if constexpr (In::bulk) {
        if (st.fast_ready) {
            in.refill();
            uint64_t e = literal_lookup(st.fast_literal, in.acc);
            if (e & entry_literal) {
                in.consume(static_cast<int>(e & 63));
                win[o.pos++] = entry_byte(e);
                --remaining;
                return Step::go_on;
            }
            length = entry_length(e);
            if (e & entry_with_distance) {
                back = back_of(e, in.acc);
            } else {
                in.consume(static_cast<int>(e & 63));
                in.refill();
                e = distance_lookup(st.fast_distance, in.acc);
                back = back_of(e, in.acc);
            }
            in.consume(static_cast<int>(e & 63));
            done = true;
        }
    }
    if (!done) {
        unsigned s = reference_symbol(in, st, st.symbol_table, 4, literal_symbols, st.symbol_lengths, 3);
        if (s == no_symbol) return Step::bad_data;
        if (s < 256) {
            win[o.pos++] = static_cast<uint8_t>(s);
            --remaining;
            return Step::go_on;
        }
        length = s - 253;
        unsigned j = reference_symbol(in, st, st.aux_table, 8, distance_symbols, st.aux_lengths, 7);
        if (j == no_symbol) return Step::bad_data;
        back = j ? (1u << (j - 1)) + take_bits(in, static_cast<int>(j) - 1) + 1 : 1;
    }
    remaining -= static_cast<int32_t>(length);
    if (!o.reaches(back)) return Step::bad_data;
    copy_match(win + o.pos, back, length);
    o.pos += length;
    return Step::go_on;
}

// The decoder state of an entry's start: empty canonical tables and tree.
// The byte-at-a-time input, the reference, takes it zero-filled for every
// entry. The bulk input keeps one (zero-filled when made) for the whole run,
// one per thread, and clears only what the entry can read before writing:
// the tables stand for zeros until they are built, and the tree's nodes are
// cleared as they are made, but for the few a walk can reach unmade.
void restart_kept_state(DecoderState* st) {
    st->literal_table = LiteralTable::zeros;
    st->aux_table_zeros = true;
    st->aux_pending = 0;
    for (int j = first_foreign_node; j < first_foreign_node + foreign_nodes; ++j)
        st->tree.left[j] = st->tree.right[j] = 0;
}

template <class In>
DecoderState* begin_state() {
    if constexpr (!In::bulk) {
        auto* st = static_cast<DecoderState*>(alloc_far(sizeof(DecoderState), true));
        st->literal_table = LiteralTable::built;
        st->aux_table_zeros = false;
        st->aux_pending = 0;
        return st;
    } else {
        thread_local std::unique_ptr<DecoderState, ReleaseMemory> kept;
        if (!kept) kept.reset(static_cast<DecoderState*>(alloc_far(sizeof(DecoderState), true)));
        DecoderState* st = kept.get();
        restart_kept_state(st);
        return st;
    }
}

// Where decoding takes its memory and sends what it gives: the run's sink,
// messages and progress; or, for the worker that decodes ahead (scratch
// set), memory of its own and a record of what the run would have been
// given, in order, touching nothing of the run (it prints nothing and asks
// nothing). One type for both keeps one copy of the decoding loop.
struct Target {
    DecodeScratch* scratch = nullptr;
    DecodedEntry* out = nullptr;

    // The run's window line is written before it is read: no zero fill.
    uint8_t* window(size_t bytes) {
        return scratch ? scratch->window : static_cast<uint8_t*>(alloc_near(bytes, false));
    }
    template <class In>
    DecoderState* state() {
        if (!scratch) return begin_state<In>();
        auto* st = static_cast<DecoderState*>(scratch->state);
        restart_kept_state(st);
        return st;
    }
    template <class In>
    void release(uint8_t* window, DecoderState* st) {
        if (scratch) return;
        release_memory(window);
        if constexpr (!In::bulk) release_memory(st);
    }
    void started() {
        if (scratch) return;
        report_memory();
        show_progress(0);
    }
    // Every full window is announced by its progress step; only the last
    // write of an entry is shorter.
    void progress(int32_t done) {
        if (scratch) out->window_progress.push_back(done);
        else show_progress(done);
    }
    template <class In>
    void settle(In& in) {
        if constexpr (In::bulk) {
            if (scratch) {
                out->end = in.end_state();
                return;
            }
        }
        in.finish();
    }
    void write(const uint8_t* bytes, size_t count) {
        if (!scratch) {
            sink_write(bytes, count);
            return;
        }
        out->bytes.insert(out->bytes.end(), bytes, bytes + count);
        out->crc_register = crc32_continue(out->crc_register, bytes, count);
    }
    void bad_data() {
        if (scratch) out->bad_data = true;
        else report_bad_data();
    }
};

template <class In>
void decode_with(In& in, Target& target, uint32_t original) {
    const size_t windows = windows_for(original);
    auto* window = target.window((windows + 1) * window_size + line_slack);
    DecoderState* st = target.template state<In>();
    st->block_left = 0;
    st->fast_ready = false;
    in.begin();
    target.started();

    Output o{window};
    o.line_end = (windows + 1) * window_size;
    int32_t remaining = static_cast<int32_t>(original);
    Step step = Step::go_on;
    while (remaining > 0 && step == Step::go_on) {
        if (st->block_left == 0) {
            if (in.missing() > overrun_limit || !read_block_header(in, *st)) {
                step = Step::bad_data;
                break;
            }
        }
        if constexpr (In::bulk) {
            // The end of an entry, its last step_output bytes, goes
            // symbol by symbol without entering the fast loop each time.
            if (st->fast_ready && st->block_left > 0 && remaining > step_output) {
                if (in.end - in.p < 40) in.restage();
                step = o.history_full ? fast_loop<true>(in, *st, o, remaining)
                                      : fast_loop<false>(in, *st, o, remaining);
                if (step != Step::go_on || remaining <= 0) break;
            }
        }
        if (st->block_left > 0 && o.pos < o.flush_at) step = one_symbol(in, *st, o, remaining);
        if (o.pos >= o.flush_at && step == Step::go_on) {
            if (in.missing() > overrun_limit) {
                step = Step::bad_data;
                break;
            }
            target.progress(static_cast<int32_t>(original - static_cast<uint32_t>(remaining)));
            target.write(window + o.flush_at - window_size, window_size);
            o.history_full = true;
            if (o.flush_at == o.line_end) {
                // The last window of the line becomes the history at its front.
                size_t from = o.flush_at - window_size;
                std::memmove(window, window + from, o.pos - from);
                o.pos -= from;
                o.flush_at = 2 * window_size;
            } else {
                o.flush_at += window_size;
            }
        }
    }
    target.settle(in);
    // On bad data the bytes since the last full window are dropped.
    size_t window_start = o.flush_at - window_size;
    if (step == Step::bad_data) target.bad_data();
    else if (o.pos > window_start) target.write(window + window_start, o.pos - window_start);
    target.template release<In>(window, st);
}

}  // namespace

namespace {


}  // namespace

bool build_code_table(CodeTree& tree, int symbol_count, const uint8_t* lengths, int table_bits, uint16_t* table,
                      int table_size) {
    uint16_t count[17] = {};
    uint16_t start[18] = {};
    uint16_t weight[17] = {};
    for (int ch = 0; ch < symbol_count; ++ch) {
        if (lengths[ch] > 16) return false;
        ++count[lengths[ch]];
    }
    start[1] = 0;
    for (int len = 1; len <= 16; ++len)
        start[len + 1] = static_cast<uint16_t>(start[len] + (count[len] << (16 - len)));
    if (start[17] != 0) return false;

    int jut = 16 - table_bits;
    for (int len = 1; len <= table_bits; ++len) {
        start[len] = static_cast<uint16_t>(start[len] >> jut);
        weight[len] = static_cast<uint16_t>(1u << (table_bits - len));
    }
    for (int len = table_bits + 1; len <= 16; ++len) weight[len] = static_cast<uint16_t>(1u << (16 - len));

    unsigned i = static_cast<unsigned>(start[table_bits + 1] >> jut);
    if (i != 0) {
        unsigned top = 1u << table_bits;
        for (; i < top; ++i) table[i] = 0;
    }

    unsigned next_node = static_cast<unsigned>(symbol_count);
    unsigned mask = 1u << (15 - table_bits);
    for (int ch = 0; ch < symbol_count; ++ch) {
        int len = lengths[ch];
        if (len == 0) continue;
        unsigned k = start[len];
        unsigned next = k + weight[len];
        if (len <= table_bits) {
            if (next > static_cast<unsigned>(table_size)) return false;
            fill_table(table + k, next - k, static_cast<uint16_t>(ch));
        } else {
            uint16_t* slot = &table[k >> jut];
            for (int step = len - table_bits; step > 0; --step) {
                if (*slot == 0) {
                    if (next_node >= static_cast<unsigned>(tree_nodes)) return false;
                    tree.left[next_node] = tree.right[next_node] = 0;
                    *slot = static_cast<uint16_t>(next_node++);
                } else if (*slot < symbol_count) {
                    return false;  // the path runs through a symbol
                }
                slot = (k & mask) ? &tree.right[*slot] : &tree.left[*slot];
                k = (k << 1) & 0xFFFFu;
            }
            *slot = static_cast<uint16_t>(ch);
        }
        start[len] = static_cast<uint16_t>(next);
    }
    return true;
}

bool build_code_table(int symbol_count, const uint8_t* lengths, int table_bits, uint16_t* table, int table_size) {
    CodeTree tree{};
    return build_code_table(tree, symbol_count, lengths, table_bits, table, table_size);
}

void decode_huffman() {
    BulkInput in;
    Target target;
    decode_with(in, target, header.original_size);
}

void decode_huffman_per_byte() {
    PerByteInput in;
    Target target;
    decode_with(in, target, header.original_size);
}

void settle_decoded_entry(const DecodeEnd& end, int64_t entry_start) {
    int64_t left = static_cast<int64_t>(header.compressed_size) - end.taken;
    header.compressed_size = static_cast<int32_t>(std::max<int64_t>(0, left));
    if (archive_stream) stream_seek(archive_stream, entry_start + std::min(end.taken, end.fetched), SEEK_SET);
    if (end.garbled) garble_cursor = end.cursor;
    bit_reader = end.bits;
}

DecodeScratch::~DecodeScratch() {
    std::free(window);
    std::free(state);
}

bool DecodeScratch::make() {
    if (!window) window = static_cast<uint8_t*>(std::malloc((windows_in_line + 1) * window_size + line_slack));
    if (!state) state = std::calloc(1, sizeof(DecoderState));  // kept as the bulk input keeps its own
    return window && state;
}

void decode_huffman_into(const MemoryEntry& entry, DecodeScratch& scratch, DecodedEntry& out) {
    out.bytes.clear();
    out.bytes.reserve(entry.original_size);
    out.window_progress.clear();
    out.bad_data = false;
    out.crc_register = crc32_start_register;
    BulkInput in;
    in.from_memory = true;
    in.source = entry.data;
    in.source_left = entry.available;
    in.limit = entry.compressed_size > 0 ? entry.compressed_size : 0;
    in.garbled = entry.garbled;
    in.password = entry.password;
    in.modifier = entry.garble_modifier;
    in.cursor_start = entry.cursor;
    Target target{&scratch, &out};
    decode_with(in, target, entry.original_size);
}
