// The line of windows that decoding writes into, and copying a match
// within it.
//
// The window lives in a line of windows: the 26624 bytes before the window
// being filled, then room for four windows, then room for a match that runs
// past a window's end and for word copies that write a little beyond a
// match. Each full window goes to the sink where it stands; only when the
// last one is full does it slide down to the front as the history of the
// next. Matches never wrap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/bits.h"
#include "format/format.h"

namespace decoder {

constexpr size_t windows_in_line = 4;
constexpr size_t line_slack = 512;

// Windows in the line of an entry: no more than its size needs.
inline size_t windows_for(uint32_t original) {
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
__attribute__((noinline)) void copy_near_match(uint8_t* dst, uint32_t back, uint32_t length);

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

// A step may produce up to 256 bytes; the fast loop runs only while more
// than that many are left to produce.
constexpr int32_t step_output = 256;

}  // namespace decoder
