// Ungarbling: each data byte is XORed with (garble_modifier + the next
// password character) mod 256; the password repeats.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecodeContext;

uint8_t ungarble_byte(DecodeContext& ctx, uint8_t b);
void ungarble_buffer(DecodeContext& ctx, uint8_t* bytes, size_t count);
