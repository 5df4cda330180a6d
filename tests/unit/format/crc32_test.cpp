// The CRC-32 updates: slicing-by-8 and the folding forms or CRC instructions
// that the processor may offer agree with zlib on every length that changes the
// folding's path (lane groups, single lanes, tails) and on any alignment,
// and keep the register across calls; the run-wide register fed in pieces
// gives the same.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "format/crc32.h"
#include "format/crc32_fold.h"
#include "support/crc_oracle.h"
#include "support/harness.h"

namespace {

TEST(Crc32Kinds, AgreeWithZlibOnEveryPath) {
    crc32_make_table();
    std::mt19937 rng(11);
    std::vector<uint8_t> data(70000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (Crc32Kind kind : crc32_kinds) {
        if (!crc32_kind_runs(kind)) continue;
        Crc32Update update = crc32_update_of(kind);
        std::vector<size_t> lengths;
        for (size_t n = 0; n <= 600; ++n) lengths.push_back(n);
        for (size_t n : {1023u, 4096u, 26624u, 65537u}) lengths.push_back(n);
        for (size_t start : {0u, 1u, 5u, 13u}) {
            for (size_t n : lengths) {
                const uint8_t* p = data.data() + start;
                uint32_t expect = oracle_crc32(p, n);
                EXPECT_EQ(update(0xFFFFFFFFu, p, n) ^ 0xFFFFFFFFu, expect)
                    << crc32_kind_name(kind) << " at " << start << " length " << n;
                // Split in two: the second call starts from the register the
                // first one left.
                size_t cut = n / 3 + 1 > n ? n : n / 3 + 1;
                uint32_t reg = update(update(0xFFFFFFFFu, p, cut), p + cut, n - cut);
                EXPECT_EQ(reg ^ 0xFFFFFFFFu, expect) << "split, " << crc32_kind_name(kind) << " length " << n;
            }
        }
    }
#if defined(__aarch64__) && DOZADAV_UNDER_EMULATOR
    // qemu-user's default processor has both, so the suite under it checks
    // both Arm paths.
    EXPECT_TRUE(crc32_kind_runs(Crc32Kind::armv8_crc));
    EXPECT_TRUE(crc32_kind_runs(Crc32Kind::pmull));
#endif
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

}  // namespace
