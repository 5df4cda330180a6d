#include "decode/garble.h"

#include <cstring>

#include "common/records.h"

size_t garble_cursor = 0;

uint8_t ungarble_byte(uint8_t b) {
    const char* password = settings.password.c_str();
    size_t length = std::strlen(password);
    // An empty password holds only its terminating NUL: the key is the
    // modifier alone and the cursor stays at the start.
    if (garble_cursor >= length) garble_cursor = 0;
    uint8_t key = static_cast<uint8_t>(header.garble_modifier + static_cast<uint8_t>(password[garble_cursor]));
    if (length > 0 && ++garble_cursor >= length) garble_cursor = 0;
    return static_cast<uint8_t>(b ^ key);
}

void ungarble_buffer(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) bytes[i] = ungarble_byte(bytes[i]);
}
