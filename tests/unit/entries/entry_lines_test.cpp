// What the per-entry lines print: ratios, dates, attributes, padded names,
// and the sums a listing adds up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/records.h"
#include "entries/file_services.h"
#include "entries/listing.h"
#include "entries/testing.h"
#include "format/dos_date.h"
#include "frame/ratio.h"
#include "support/pty.h"

namespace {

// ---------------------------------------------------------------------------
// In-process: the driver's pieces on their own.

TEST(DisplayName, PadsShortNamesToTheirColumn) {
    // A plain name is padded to 13 characters and one with a path level to 26, so README.TXT (10)
    // gets 3 blanks and DIR\SUB\NAME.EXT (16) gets 10. A name that already fills or exceeds its
    // column comes back whole: nothing is cut, and no blank is added after it. The empty name
    // still fills 13.
    struct Row {
        const char* name;
        const char* shown;
    } rows[] = {
        {"README.TXT", "README.TXT   "},
        {"DIR\\SUB\\NAME.EXT", "DIR\\SUB\\NAME.EXT          "},
        {"A\\B", "A\\B                       "},
        {"\\ROOT.TXT", "\\ROOT.TXT    "},  // a leading backslash is not a level
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
        {"LONGNAME1.TXT", "LONGNAME1.TXT"},
        {"", "             "},
    };
    for (const Row& r : rows) EXPECT_STREQ(display_name(r.name), r.shown) << r.name;
}

// The result is in thousandths, so 1250 of 1000 gives 1250, and a whole of 0 gives 0 instead of
// dividing by it. Large parts are scaled in steps to stay within 32 bits, which costs some
// precision, and the result keeps its low 16 bits: 100000 of 100 would be 1000000 and comes out as
// 16960.
TEST(RatioPermille, RoundsToThousandthsAndStaysIn32Bits) {
    struct Case {
        int32_t part, whole;
        unsigned ratio;
    } cases[] = {
        {0, 0, 0},
        {100, 0, 0},
        {0, 1000, 0},
        {523, 1000, 523},
        {1000, 1000, 1000},
        {1250, 1000, 1250},
        {1, 3, 333},
        {2, 3, 667},
        {1, 2000, 1},  // 0.5 rounds up
        {1, 2001, 0},
        {2147483647, 2147483647, 1000},
        {1073741824, 2147483647, 500},
        {214748364, 2147483647, 100},  // multiplied once, then the whole divided, then both halved
        {214748365, 2147483647, 100},
        {2147483647, 1, 0},             // the whole divides down to 0
        {2147483647, 1000, 2147483647u % 65536u},  // taken as 16 bits
        {2000000000, 1000, 2000000000u % 65536u},
        {100000, 100, 1000000u % 65536u},
    };
    for (const Case& c : cases) EXPECT_EQ(ratio_permille(c.part, c.whole), c.ratio) << c.part << "/" << c.whole;
}

// The packed value holds, from the top, 7 bits of years since 1980, 4 of month, 5 of day, 5 of
// hour, 6 of minute and 5 of seconds halved. With all bits set that reads 1980 + 127 = 2107, month
// 15, day 31, 31:63 and 31 * 2 = 62 seconds. Impossible values are printed as they are, not
// clamped.
TEST(FormatDateTime, PrintsEveryFieldUnchecked) {
    struct Case {
        uint32_t packed;
        const char* text;
    } cases[] = {
        {dos_time(1999, 12, 31, 23, 59, 58), "1999-12-31 23:59:58"},
        {dos_time(2000, 1, 1, 0, 0, 0), "2000-01-01 00:00:00"},
        {dos_time(1996, 2, 17, 10, 37, 40), "1996-02-17 10:37:40"},
        {0, "1980-00-00 00:00:00"},
        {0xFFFFFFFFu, "2107-15-31 31:63:62"},
        {(15u << 21) | (0u << 16) | (24u << 11) | (60u << 5) | 30u, "1980-15-00 24:60:60"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_date_time(c.packed), c.text) << std::hex << c.packed;
}

// The bits are 0x20 A, 0x04 S, 0x02 H and 0x01 R. The last place shows R or W and so has no dash.
// The directory bit 0x10 and the label bit 0x08 leave no trace in the text.
TEST(FormatAttributes, LettersReplaceDashesAndWriteMark) {
    struct Case {
        uint16_t mode;
        const char* text;
    } cases[] = {
        {0x00, "---W"}, {0x21, "A--R"}, {0x27, "ASHR"}, {0x06, "-SHW"},
        {0x10, "---W"}, {0x08, "---W"}, {0xFFFF, "ASHR"}, {0x20, "A--W"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_attributes(c.mode), c.text) << std::hex << c.mode;
}

// The sums of one volume, with the cluster of a real file system.
TEST(ListEntrySums, SizesAddUpAndRoundToTheClusterOfTheTarget) {
    TempDir dir;
    dir.write("HAVE.TXT", "present");
    InProcessRun run;
    DiskFreeInfo disk = disk_free_info(dir.path);
    // 0xFFFF is the answer for an unknown drive. The cluster computed from it would mean nothing,
    // so the test stops here.
    ASSERT_NE(disk.sectors_per_cluster, 0xFFFFu);
    uint32_t cluster = disk.bytes_per_sector * disk.sectors_per_cluster;
    totals.cluster_size = cluster;
    settings.check_disk_space = 1;
    settings.only_new = 1;
    settings.target_dir = dir.path + "/";
    struct Entry {
        const char* name;
        uint32_t original;
        int32_t compressed;
        int listed;
    } entries[] = {
        {"A.TXT", 1, 1, 1},
        {"B.TXT", cluster, 10, 1},
        {"HAVE.TXT", 5 * cluster, 5, 0},  // already there: not counted
        {"C.TXT", cluster + 1, 20, 1},
        {"D.TXT", 0, 0, 1},
    };
    int listed = 0;
    for (const Entry& e : entries) {
        std::strcpy(header.name, e.name);
        header.name_offset = 0;
        header.original_size = e.original;
        header.compressed_size = e.compressed;
        int r = list_entry(listed, 1);
        EXPECT_EQ(r, e.listed) << e.name;
        // A skipped entry returns 0, so the running number handed to the next call moves on for
        // listed entries alone.
        listed += r;
    }
    // Original sizes are summed unrounded: 1 + cluster + (cluster + 1) + 0. With a 4096-byte
    // cluster that is 8194.
    EXPECT_EQ(totals.volume_original, 1 + cluster + cluster + 1 + 0);
    EXPECT_EQ(totals.volume_compressed, 31u);
    // Here each listed size is rounded up before it is added: 1 byte takes one cluster, an exact
    // cluster stays one, one byte more takes two, and an empty file takes none. With 4096 bytes
    // that is 16384.
    EXPECT_EQ(totals.space_needed, cluster + cluster + 2 * cluster);
    EXPECT_EQ(run.output().find("HAVE.TXT"), std::string::npos);
}

}  // namespace
