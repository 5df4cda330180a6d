// The format library: the archive writer byte for byte, CRC-32 against zlib
// (or the bitwise definition where the build has no zlib),
// volume names.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "format/crc32.h"
#include "format/volume_name.h"
#include "support/crc_oracle.h"
#include "support/harness.h"

namespace {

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
    archive.insert(archive.end(), end.begin(), end.end());
    EXPECT_EQ(archive, tiny_archive);
}

TEST(Crc32, MatchesZlibOnEveryLengthAndAlignment) {
    crc32_make_table();
    std::mt19937 rng(7);
    Bytes data(4099);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (size_t start : {0, 1, 3, 7}) {
        for (size_t len : {0, 1, 7, 8, 9, 63, 1000, 4092}) {
            crc32_reset();
            // Fed in two pieces: the register carries across calls.
            crc32_update(data.data() + start, len / 3);
            crc32_update(data.data() + start + len / 3, len - len / 3);
            uint32_t expect = oracle_crc32(data.data() + start, len);
            EXPECT_EQ(crc32_value(), expect) << start << "+" << len;
        }
    }
    crc32_reset();
    crc32_update_text("123456789");
    EXPECT_EQ(crc32_value(), 0xCBF43926u);
}

// ---------------------------------------------------------------------------
// Volume names.

struct NameCase {
    const char* name;
    int number;
    const char* expected;
};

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
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.number));
        EXPECT_EQ(volume_file_name(c.name, c.number), c.expected);
    }
}

using Volume = std::vector<std::pair<HeaderFields, Bytes>>;

}  // namespace
