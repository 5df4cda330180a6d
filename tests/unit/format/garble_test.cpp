// The garble step: a byte's key from the modifier, the password and the
// cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/garble.h"
#include "support/harness.h"

namespace {

TEST(Garble, GoesOnFromTheCursorAndUndoesItself) {
    std::mt19937 rng(11);
    Bytes plain(1000);
    for (auto& b : plain) b = static_cast<uint8_t>(rng());
    for (const char* password : {"", "x", "Secret7"}) {
        SCOPED_TRACE(password);
        const size_t length = std::strlen(password);
        Bytes whole = plain;
        garble_data(whole.data(), whole.size(), 0x5D, password);
        // In pieces, each from the cursor the last one left.
        Bytes pieces = plain;
        size_t cursor = 0;
        for (size_t at = 0; at < pieces.size(); at += 37)
            cursor = garble_bytes(pieces.data() + at, std::min<size_t>(37, pieces.size() - at), 0x5D, password,
                                  length, cursor);
        EXPECT_EQ(pieces, whole);
        EXPECT_EQ(whole[0], static_cast<uint8_t>(plain[0] ^ static_cast<uint8_t>(0x5D + password[0])));
        if (length > 1) {
            EXPECT_EQ(whole[1], static_cast<uint8_t>(plain[1] ^ static_cast<uint8_t>(0x5D + password[1])));
        }
        garble_data(whole.data(), whole.size(), 0x5D, password);
        EXPECT_EQ(whole, plain);
    }
}

}  // namespace
