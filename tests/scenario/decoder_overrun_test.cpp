// An entry whose original size claims far more than its compressed data
// holds: the decoder takes zeros past the data, and stops as bad data once it
// has taken more than a few of them, so t and x end at once with a CRC
// error instead of decoding noise up to the claimed size. Data cut short
// is bad data by the same measure.
#include <gtest/gtest.h>

#include <random>

#include "pack/encoder.h"
#include "support/harness.h"

namespace {

struct OverlongClaim : ::testing::Test {
    TempDir dir;
    std::string exe;
    void SetUp() override {
        // About 7 KB of compressed data from varied text.
        std::mt19937 rng(3);
        Bytes data;
        while (data.size() < 20000) {
            data.push_back(static_cast<uint8_t>('a' + rng() % 26));
            if (rng() % 7 == 0) data.push_back(' ');
        }
        Bytes packed = encode_method(data.data(), data.size(), 1);
        ASSERT_GT(packed.size(), 6000u);
        ASSERT_LT(packed.size(), 16000u);
        HeaderFields f = stored_entry("CLAIM.TXT", data);
        f.method = 1;
        f.compressed_size = static_cast<uint32_t>(packed.size());
        f.original_size = 2147483647u;
        exe = write_sfx(dir.file("SETUP.EXE"),
                        make_archive(main_header("SETUP.EXE"),
                                     {{f, packed}, {stored_entry("AFTER.TXT", to_bytes("fine")), to_bytes("fine")}}));
    }
};

TEST_F(OverlongClaim, EndsAsBadDataUnderTestAndExtract) {
    struct Case {
        std::vector<std::string> args;
        const char* verb;
    };
    for (const Case& c : {Case{{"-t"}, "Testing CLAIM.TXT"}, Case{{"-y", "out/"}, "Extracting CLAIM.TXT"}}) {
        RunOptions options;
        options.cwd = dir.path;
        options.timeout_seconds = 60;  // a run that decodes to the claimed size is stopped and fails below
        RunResult r = run_program(exe, c.args, options);
        EXPECT_EQ(r.signal, 0) << c.verb;
        size_t line = r.out.find(c.verb);
        ASSERT_NE(line, std::string::npos) << r.out;
        size_t bad = r.out.find("Bad file data, ", line);
        ASSERT_NE(bad, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("CRC error!\n", bad), r.out.find('\n', bad) - 10) << r.out;
        EXPECT_NE(r.out.find("AFTER.TXT"), std::string::npos) << r.out;  // the next entry is found
        EXPECT_NE(r.out.find("\nFound     1 error(s)!\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.exit_code, 3) << r.out;
    }
    EXPECT_FALSE(dir.exists("out/CLAIM.TXT"));
    EXPECT_EQ(dir.read("out/AFTER.TXT"), "fine");
}

// Data cut short by 10 to 16 bytes: at the window's end the decoder has taken
// more than 8 zero bytes past the data (a valid stream never needs more than
// two), and says so before the CRC does. The entries fill exactly two
// windows, so that this check comes as their last bytes are decoded.
TEST(CutShort, ByTenToSixteenBytesIsBadData) {
    TempDir dir;
    std::mt19937 rng(5);
    Bytes data;
    while (data.size() < 2 * 26624) {
        data.push_back(static_cast<uint8_t>('a' + rng() % 26));
        if (rng() % 7 == 0) data.push_back(' ');
    }
    data.resize(2 * 26624);
    Bytes packed = encode_method(data.data(), data.size(), 1);
    std::vector<std::pair<HeaderFields, Bytes>> entries;
    for (size_t cut = 10; cut <= 16; ++cut) {
        HeaderFields f = stored_entry("CUT" + std::to_string(cut) + ".TXT", data);
        Bytes shorter(packed.begin(), packed.end() - static_cast<long>(cut));
        f.method = 1;
        f.compressed_size = static_cast<uint32_t>(shorter.size());
        entries.push_back({f, shorter});
    }
    std::string exe = write_sfx(dir.file("SETUP.EXE"), make_archive(main_header("SETUP.EXE"), entries));
    RunResult r = run_program(exe, {"-t", "-i"});
    for (size_t cut = 10; cut <= 16; ++cut) {
        std::string name = "CUT" + std::to_string(cut) + ".TXT";
        size_t line = r.out.find("Testing " + name);
        ASSERT_NE(line, std::string::npos) << r.out;
        std::string text = r.out.substr(line, r.out.find('\n', line) - line);
        EXPECT_NE(text.find("Bad file data, CRC error!"), std::string::npos) << text;
    }
    EXPECT_EQ(r.exit_code, 3) << r.out;
}

}  // namespace
