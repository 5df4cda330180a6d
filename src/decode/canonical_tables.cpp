// The canonical tables: a lookup by the top bits of the 16-bit bit window,
// codes longer than the table continued in the binary tree.
#include "decode/canonical_tables.h"

#include <algorithm>
#include <cstring>

namespace {

// Stores n copies of a canonical table value (n a power of two): eight at a
// time where there are eight or more, else four or one at a time.
inline void fill_table(uint16_t* out, unsigned n, uint16_t value) {
    // The multiplication copies value into all four 16-bit lanes: 5 becomes 0x0005000500050005.
    // The lanes are equal, so the byte order of the host does not matter.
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

}  // namespace

bool build_code_table(CodeTree& tree, int symbol_count, const uint8_t* lengths, int table_bits, uint16_t* table,
                      int table_size) {
    uint16_t count[17] = {};
    uint16_t start[18] = {};
    uint16_t weight[17] = {};
    for (int ch = 0; ch < symbol_count; ++ch) {
        // Checked before the count, since a longer length would index past count.
        if (lengths[ch] > 16) return false;
        ++count[lengths[ch]];
    }
    start[1] = 0;
    for (int len = 1; len <= 16; ++len)
        start[len + 1] = static_cast<uint16_t>(start[len] + (count[len] << (16 - len)));
    // The sum is kept modulo 65536, so a filled code space wraps to 0: two codes of length 1 add 2
    // << 15 = 65536. Lengths that are all zero pass as well.
    if (start[17] != 0) return false;

    int jut = 16 - table_bits;
    // Up to table_bits, start and weight count table entries; above it they stay 16-bit code
    // positions. With table_bits 8, a code of length 3 covers 32 entries.
    for (int len = 1; len <= table_bits; ++len) {
        start[len] = static_cast<uint16_t>(start[len] >> jut);
        weight[len] = static_cast<uint16_t>(1u << (table_bits - len));
    }
    for (int len = table_bits + 1; len <= 16; ++len) weight[len] = static_cast<uint16_t>(1u << (16 - len));

    // Entries past the short codes must be 0, because the tree building below takes 0 as a slot
    // with no node yet. When i is 0, nothing is cleared and the table keeps its old contents
    // wherever no code is stored.
    unsigned i = static_cast<unsigned>(start[table_bits + 1] >> jut);
    if (i != 0) {
        unsigned top = 1u << table_bits;
        for (; i < top; ++i) table[i] = 0;
    }

    unsigned next_node = static_cast<unsigned>(symbol_count);
    // The first code bit below the table index; k moves left one bit per step, so the same mask
    // tests each following bit.
    unsigned mask = 1u << (15 - table_bits);
    for (int ch = 0; ch < symbol_count; ++ch) {
        int len = lengths[ch];
        if (len == 0) continue;
        unsigned k = start[len];
        unsigned next = k + weight[len];
        if (len <= table_bits) {
            // The modulo sum alone would let an overfull code through, so each share is checked
            // against the table's end.
            if (next > static_cast<unsigned>(table_size)) return false;
            fill_table(table + k, next - k, static_cast<uint16_t>(ch));
        } else {
            uint16_t* slot = &table[k >> jut];
            for (int step = len - table_bits; step > 0; --step) {
                if (*slot == 0) {
                    // Nodes are numbered from symbol_count up, so a value's size tells a symbol
                    // from a node.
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

namespace decoder {

void build_pending_aux_table(DecoderState& st) {
    if (st.aux_pending == 0) return;
    // The result can be ignored: read_aux_lengths leaves only complete codes that fit the table
    // pending, so the tree is not touched either.
    build_code_table(st.tree, st.aux_pending, st.pending_aux, aux_table_bits, st.aux_table, aux_table_size);
    st.aux_pending = 0;
}

void build_length_code(DecoderState& st) {
    const uint16_t* per_length = st.aux_counts.per_length;
    // Needs aux_counts and aux_lengths of the same code, with no length above aux_table_bits.
    uint16_t start[aux_table_bits + 1];
    start[1] = 0;
    for (int len = 1; len < aux_table_bits; ++len)
        start[len + 1] = static_cast<uint16_t>(start[len] + (per_length[len] << (aux_table_bits - len)));
    for (int c = 0; c < length_symbols; ++c) {
        int len = st.aux_lengths[c];
        if (len == 0) continue;
        unsigned n = 1u << (aux_table_bits - len);
        // Symbol 3 with a 2-bit code gives 1 << 8 | 2 = 258: the reader consumes 258 & 63 = 2 bits
        // and gets length 1.
        fill_table(st.length_code + start[len], n, static_cast<uint16_t>(meaning_of_length_symbol[c] << 8 | len));
        start[len] = static_cast<uint16_t>(start[len] + n);
    }
}

void build_pending_literal_table(DecoderState& st) {
    switch (st.literal_table) {
    case LiteralTable::built:
        return;
    case LiteralTable::zeros:
        std::memset(st.symbol_table, 0, sizeof st.symbol_table);
        break;
    case LiteralTable::pending_code:
        // Built from the copy, as symbol_lengths may already hold a later block's lengths.
        build_code_table(st.tree, literal_symbols, st.pending_lengths, literal_table_bits, st.symbol_table,
                         literal_table_size);
        break;
    case LiteralTable::pending_single:
        std::fill_n(st.symbol_table, literal_table_size, st.pending_single);
        break;
    }
    st.literal_table = LiteralTable::built;
}

}  // namespace decoder
