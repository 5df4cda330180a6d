// The CRC-32 updates: slicing-by-8 and the carry-less folding forms that the
// processor may offer agree with zlib on every length that changes the
// folding's path (lane groups, single lanes, tails) and on any alignment,
// and keep the register across calls.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "format/crc32.h"
#include "format/crc32_fold.h"

namespace {

TEST(Crc32Kinds, AgreeWithZlibOnEveryPath) {
    crc32_make_table();
    std::mt19937 rng(11);
    std::vector<uint8_t> data(70000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    Crc32Kind best = crc32_best_kind();
    for (Crc32Kind kind : {Crc32Kind::slicing, Crc32Kind::pclmul, Crc32Kind::vpclmul}) {
        if (static_cast<int>(kind) > static_cast<int>(best)) continue;
        Crc32Update update = crc32_update_of(kind);
        std::vector<size_t> lengths;
        for (size_t n = 0; n <= 600; ++n) lengths.push_back(n);
        for (size_t n : {1023u, 4096u, 26624u, 65537u}) lengths.push_back(n);
        for (size_t start : {0u, 1u, 5u, 13u}) {
            for (size_t n : lengths) {
                const uint8_t* p = data.data() + start;
                uLong expect = ::crc32(0L, p, static_cast<uInt>(n));
                EXPECT_EQ(update(0xFFFFFFFFu, p, n) ^ 0xFFFFFFFFu, expect)
                    << "kind " << static_cast<int>(kind) << " at " << start << " length " << n;
                // Split in two: the second call starts from the register the
                // first one left.
                size_t cut = n / 3 + 1 > n ? n : n / 3 + 1;
                uint32_t reg = update(update(0xFFFFFFFFu, p, cut), p + cut, n - cut);
                EXPECT_EQ(reg ^ 0xFFFFFFFFu, expect) << "split, kind " << static_cast<int>(kind) << " length " << n;
            }
        }
    }
}

}  // namespace
