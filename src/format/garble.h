// The garble step of the format: every data byte of a garbled entry is
// XORed with a key, (garble_modifier + the password's character at the
// cursor) mod 256, and the cursor goes round the password; each entry (each
// part of a split file) starts at the password's first character. An empty
// password leaves the key the modifier alone, its cursor at the start. The
// step is its own inverse: the packer garbles and the module ungarbles with
// the same function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The key of the byte at cursor (below the password's length, or 0).
inline uint8_t garble_key(uint8_t modifier, const char* password, size_t cursor) {
    return static_cast<uint8_t>(modifier + static_cast<uint8_t>(password[cursor]));
}

// The cursor after one byte: round the password of length characters.
inline size_t garble_next(size_t cursor, size_t length) {
    return length && ++cursor >= length ? 0 : cursor;
}

// Garbles (or ungarbles) count bytes in place with the password of length
// characters from cursor on; the cursor where the next byte would be.
inline size_t garble_bytes(uint8_t* bytes, size_t count, uint8_t modifier, const char* password, size_t length,
                           size_t cursor) {
    if (cursor >= length) cursor = 0;
    for (uint8_t* q = bytes; q < bytes + count; ++q) {
        *q ^= garble_key(modifier, password, cursor);
        cursor = garble_next(cursor, length);
    }
    return cursor;
}

// An entry's data garbled from the password's start.
inline void garble_data(uint8_t* data, size_t size, uint8_t modifier, const char* password) {
    if (!password) password = "";
    garble_bytes(data, size, modifier, password, std::strlen(password), 0);
}
