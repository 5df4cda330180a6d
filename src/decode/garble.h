// Ungarbling an entry's data with its context's modifier, password and
// cursor: the format's garble step (format/garble.h), which is its own
// inverse.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecodeContext;

uint8_t ungarble_byte(DecodeContext& ctx, uint8_t b);
void ungarble_buffer(DecodeContext& ctx, uint8_t* bytes, size_t count);
