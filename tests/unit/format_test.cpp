// The format library: the archive writer byte for byte and its parser,
// the garble step, CRC-32 against zlib (or the bitwise definition where the
// build has no zlib), volume names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/crc32.h"
#include "format/garble.h"
#include "format/header.h"
#include "format/volume_name.h"
#include "support/crc_oracle.h"
#include "support/harness.h"

namespace {

// Runs the format library's parts one after another: headers are encoded, compared and parsed
// back, then damaged on purpose; garbling and CRC-32 are fed whole and in pieces; volume names
// come from a table. The header tests share full_header, whose distinctive values make a lost or
// swapped field show up. The CRC functions keep their register between calls, so the test builds
// the table first and resets the register before each new sum.
TEST(ArchiveWriter, WritesTheSmallestArchiveByteForByte) {
    HeaderFields f;
    f.archiver_version = 7;
    f.min_version = 1;
    f.flags = 0x10;
    f.file_type = 2;
    f.date_time = 0x205154B4;
    f.compressed_size = 0x205154B4;
    f.name = "GAME.EXE";
    Bytes archive = encode_header(f);
    Bytes end = end_marker();
    // The smallest archive is one header followed directly by the end marker.
    archive.insert(archive.end(), end.begin(), end.end());
    EXPECT_EQ(archive, tiny_archive);
}

// A header with every field set, a continuation (offset 30 present) and two
// extended headers.
HeaderFields full_header() {
    HeaderFields f;
    f.archiver_version = 11;
    f.min_version = 2;
    f.host_os = 2;
    f.flags = flag_garbled | flag_ext_file | flag_path_sym;
    f.method = 3;
    f.file_type = 1;
    f.garble_modifier = 0xC7;
    f.date_time = 0x5A3C8B21;
    f.compressed_size = -2;  // counted as signed
    // The top bit is set, so reading this size as a signed 32-bit number would give a different
    // value.
    f.original_size = 0x81234567;
    f.file_crc = 0xDEADBEEF;
    f.name_offset = 4;
    f.file_mode = 0x81A4;
    f.host_data = 0x1234;
    f.ext_position = 123456;
    f.name = "DIR/FILE.TXT";
    f.comment = "a comment";
    // Two headers of different content show that count and order survive. The length 300 does not
    // fit in one byte, so both bytes of the stored length matter.
    f.extended_headers = {Bytes{1, 2, 3}, Bytes(300, 0xAB)};
    return f;
}

TEST(HeaderParser, ReadsBackWhatTheWriterWrites) {
    const HeaderFields f = full_header();
    Bytes bytes = encode_header(f);
    HeaderFields back;
    size_t length = 0;
    ASSERT_EQ(parse_header(bytes.data(), bytes.size(), &back, &length), HeaderParse::header);
    EXPECT_EQ(length, bytes.size());
    // Compared with the constant because full_header leaves first_size alone; the writer picks the
    // size from the flags.
    EXPECT_EQ(back.first_size, first_size_continuation);
    EXPECT_EQ(back.archiver_version, f.archiver_version);
    EXPECT_EQ(back.min_version, f.min_version);
    EXPECT_EQ(back.host_os, f.host_os);
    EXPECT_EQ(back.flags, f.flags);
    EXPECT_EQ(back.method, f.method);
    EXPECT_EQ(back.file_type, f.file_type);
    EXPECT_EQ(back.garble_modifier, f.garble_modifier);
    EXPECT_EQ(back.date_time, f.date_time);
    EXPECT_EQ(back.compressed_size, f.compressed_size);
    EXPECT_EQ(back.original_size, f.original_size);
    EXPECT_EQ(back.file_crc, f.file_crc);
    EXPECT_EQ(back.name_offset, f.name_offset);
    EXPECT_EQ(back.file_mode, f.file_mode);
    EXPECT_EQ(back.host_data, f.host_data);
    EXPECT_EQ(back.ext_position, f.ext_position);
    EXPECT_EQ(back.name, f.name);
    EXPECT_EQ(back.comment, f.comment);
    EXPECT_EQ(back.extended_headers, f.extended_headers);
    // Written again, the same bytes.
    EXPECT_EQ(encode_header(back), bytes);

    // Without flag 0x08 the name starts at 30 and offset 30 is not read.
    HeaderFields plain = f;
    // ext_position keeps its 123456 in plain, but without the flag it is not written. Since back
    // still holds 123456 from the first parse, the 0 expected below also shows that the parser
    // clears old values.
    plain.flags = 0;
    Bytes plain_bytes = encode_header(plain);
    ASSERT_EQ(parse_header(plain_bytes.data(), plain_bytes.size(), &back, &length), HeaderParse::header);
    EXPECT_EQ(back.first_size, first_size_plain);
    EXPECT_EQ(back.ext_position, 0);
    EXPECT_EQ(back.name, f.name);
}

TEST(HeaderParser, TellsWhatDamagedBytesHold) {
    const Bytes good = encode_header(full_header());
    HeaderFields back;
    size_t length = 0;
    // Every prefix is cut short.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(parse_header(good.data(), n, &back, &length), HeaderParse::cut_short) << n;
    // Bytes 2 and 3 hold the basic header's size, low byte first. Adding the lead gives the offset
    // just past the basic header, where its CRC begins.
    const size_t basic_end = header_lead_size + (good[2] | good[3] << 8);
    struct Damage {
        size_t at;
        uint8_t value;
        HeaderParse result;
    };
    // Each value has to differ from the byte it replaces, or the header would stay intact. A high
    // size byte of 0x0B makes the size at least 0x0B00, or 2816. In the last row, 4 skips the
    // basic CRC and 2 the extended header's length, so the data byte 1 becomes 9.
    const Damage damages[] = {
        {0, 0x61, HeaderParse::not_header},                // the id
        {3, 0x0B, HeaderParse::not_header},                // B = 0x0B.. > 2600
        {10, 0x00, HeaderParse::bad_crc},                  // a field under the basic CRC
        {basic_end, 0x00, HeaderParse::bad_crc},           // the basic CRC itself
        {basic_end + 4 + 2, 0x09, HeaderParse::bad_crc},   // the first extended header's data
    };
    for (const Damage& d : damages) {
        // Damage goes into a new copy, so each row has exactly one changed byte.
        Bytes bad = good;
        bad[d.at] = d.value;
        EXPECT_EQ(parse_header(bad.data(), bad.size(), &back, &length), d.result) << d.at;
    }
    const Bytes end = end_marker();
    EXPECT_EQ(parse_header(end.data(), end.size(), &back, &length), HeaderParse::end_marker);
    // The length is reported for the end marker too, so a caller can step past it.
    EXPECT_EQ(length, 4u);
}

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
        // 37 is no multiple of the 7 characters in "Secret7", so the second piece starts at its
        // third character; restarting at the first would give other bytes. The last piece is a
        // single byte, as 27 * 37 = 999.
        for (size_t at = 0; at < pieces.size(); at += 37)
            cursor = garble_bytes(pieces.data() + at, std::min<size_t>(37, pieces.size() - at), 0x5D, password,
                                  length, cursor);
        EXPECT_EQ(pieces, whole);
        // The key is the sum cut to eight bits: for "x" it is 0x5D + 0x78 = 0xD5, for "Secret7"
        // 0x5D + 0x53 = 0xB0.
        EXPECT_EQ(whole[0], static_cast<uint8_t>(plain[0] ^ static_cast<uint8_t>(0x5D + password[0])));
        // The second byte's key is checked only where the password has a second character.
        if (length > 1) {
            EXPECT_EQ(whole[1], static_cast<uint8_t>(plain[1] ^ static_cast<uint8_t>(0x5D + password[1])));
        }
        // XOR with the same keys a second time restores the data, so one function both garbles and
        // ungarbles.
        garble_data(whole.data(), whole.size(), 0x5D, password);
        EXPECT_EQ(whole, plain);
    }
}

TEST(Crc32, MatchesZlibOnEveryLengthAndAlignment) {
    crc32_make_table();
    std::mt19937 rng(7);
    // 4099 is the largest start, 7, plus the largest length, 4092, so the last run ends exactly at
    // the buffer's end.
    Bytes data(4099);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (size_t start : {0, 1, 3, 7}) {
        for (size_t len : {0, 1, 7, 8, 9, 63, 1000, 4092}) {
            crc32_reset();
            // Fed in two pieces: the register carries across calls.
            crc32_update(data.data() + start, len / 3);
            // Takes the remainder, so no byte is lost in the division: length 8 is fed as 2 and 6.
            // For lengths 0 and 1 the first piece is empty, which must leave the register
            // unchanged.
            crc32_update(data.data() + start + len / 3, len - len / 3);
            uint32_t expect = oracle_crc32(data.data() + start, len);
            EXPECT_EQ(crc32_value(), expect) << start << "+" << len;
        }
    }
    crc32_reset();
    crc32_update_text("123456789");
    // The well-known check value of CRC-32 for these nine digits, a test that does not depend on
    // the oracle.
    EXPECT_EQ(crc32_value(), 0xCBF43926u);
}

// ---------------------------------------------------------------------------
// Volume names.

struct NameCase {
    const char* name;
    int number;
    const char* expected;
};

// The last two characters are replaced whatever they are, even across a missing extension. A name
// shorter than that is replaced whole, so "a" grows to "07".
const NameCase name_cases[] = {
    {"C:\\SETUP\\GAME.EXE", 1, "C:\\SETUP\\GAME.E01"},
    {"/opt/Game.exe", 2, "/opt/Game.e02"},  // the host's case is kept
    {"GAME.E01", 12, "GAME.E12"},
    {"GAME.EXE", 99, "GAME.E99"},
    {"GAME.EXE", 100, "GAME.E00"},  // the number after 99 wraps
    {"GAME.EXE", 0, "GAME.E00"},
    {"GAME.EXE", -3, "GAME.E00"},  // no two-digit form: like a wrap
    {"setup", 1, "set01"},          // no extension: still the last two
    {"a", 7, "07"},
};

TEST(VolumeNames, LastTwoCharactersBecomeTheNumber) {
    for (const NameCase& c : name_cases) {
        // Several rows share the name GAME.EXE, so the trace needs the number as well to tell them
        // apart.
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.number));
        EXPECT_EQ(volume_file_name(c.name, c.number), c.expected);
    }
}

using Volume = std::vector<std::pair<HeaderFields, Bytes>>;

}  // namespace
