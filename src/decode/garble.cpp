#include "decode/garble.h"

#include <cstring>

#include "decode/decode_context.h"

uint8_t ungarble_byte(DecodeContext& ctx, uint8_t b) {
    const char* password = ctx.password;
    size_t length = std::strlen(password);
    // An empty password holds only its terminating NUL: the key is the
    // modifier alone and the cursor stays at the start.
    if (ctx.cursor >= length) ctx.cursor = 0;
    uint8_t key = static_cast<uint8_t>(ctx.modifier + static_cast<uint8_t>(password[ctx.cursor]));
    if (length > 0 && ++ctx.cursor >= length) ctx.cursor = 0;
    return static_cast<uint8_t>(b ^ key);
}

void ungarble_buffer(DecodeContext& ctx, uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) bytes[i] = ungarble_byte(ctx, bytes[i]);
}
