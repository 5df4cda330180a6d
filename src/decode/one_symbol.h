// One symbol the plain way, outside the fast loop: at a block's start and
// end, near the end of an entry, and for codes that have no fast form.
#pragma once

#include <cstdint>

#include "decode/block_header.h"
#include "decode/decoder_state.h"
#include "decode/fast_tables.h"
#include "decode/window_line.h"

namespace decoder {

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

}  // namespace decoder
