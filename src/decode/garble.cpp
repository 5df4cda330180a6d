/*
 * Ungarbles data in stream order, each call resuming at the cursor the last one stored.
 */
#include "decode/garble.h"

#include <cstring>

#include "decode/decode_context.h"
#include "format/garble.h"

uint8_t ungarble_byte(DecodeContext& ctx, uint8_t b) {
    // Works on the parameter's own copy, so the caller's byte stays garbled.
    ctx.cursor = garble_bytes(&b, 1, ctx.modifier, ctx.password, std::strlen(ctx.password), ctx.cursor);
    return b;
}

void ungarble_buffer(DecodeContext& ctx, uint8_t* bytes, size_t count) {
    ctx.cursor = garble_bytes(bytes, count, ctx.modifier, ctx.password, std::strlen(ctx.password), ctx.cursor);
}
