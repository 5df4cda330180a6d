// Listing: the l and v outputs of the real module on crafted archives, byte
// for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/records.h"
#include "entries/file_services.h"
#include "entries/listing.h"
#include "format/dos_date.h"
#include "frame/ratio.h"
#include "support/harness.h"
#include "support/pty.h"

namespace {

// ---------------------------------------------------------------------------
struct Listing : ::testing::Test {
    // Declared before path, because path names a file inside this directory. The tests also build
    // their target trees under it, so it has to last until the module has run.
    TempDir dir;
    std::string path;

    // Six entries that between them use every column of the listing.
    void SetUp() override {
        std::vector<std::pair<HeaderFields, Bytes>> entries;
        // Stores the entry with data_size filler bytes and makes compressed_size agree with them.
        // The filler does not match the checksums set below, yet the listings are expected to end
        // with code 0, so what these tests compare comes from the header fields.
        auto add = [&](HeaderFields f, size_t data_size) {
            f.compressed_size = static_cast<uint32_t>(data_size);
            entries.push_back({f, Bytes(data_size, 0x5A)});
        };
        HeaderFields e;
        // Differs from the default so that the Rev column of -v has two values to show: 6 here and
        // 11 for the entries that leave the field alone.
        e.archiver_version = 6;
        e.name = "README.TXT";
        e.file_type = 1;
        // The last stamp of 1999, paired with the first of 2000 in the next entry. From 2000 on
        // the expected rows carry a + before the two-digit year: " 99-12-31" here, "+00-01-01"
        // there.
        e.date_time = dos_time(1999, 12, 31, 23, 59, 58);
        e.original_size = 1000;
        e.file_crc = 0x0BADF00D;
        e.file_mode = 0x21;
        add(e, 1000);

        // Starting from a fresh header keeps fields of the previous entry, such as its checksum or
        // mode, from leaking into this row. The same reset precedes each later entry.
        e = HeaderFields();
        e.name = "DOCS\\ABCDEFGH.TXT";  // a bare name of 12 characters
        // Shown as * in the B column. The + in the P column goes with the directory in the name,
        // as the third entry has it too without this flag.
        e.flags = 0x20;
        e.method = 1;
        e.date_time = dos_time(2000, 1, 1, 0, 0, 0);
        // With no data and an original size of zero the ratio is expected as 0.000, so the
        // division by zero has to be avoided.
        add(e, 0);

        e = HeaderFields();
        // 0xC9 is the letter I (0x49) with its top bit set, and the listing is expected to print
        // it with that bit cleared.
        e.name = "SRC\\ABCDEFGH\xC9.TXT";  // 13 characters; from UNIX, shown as ABCDEFGHI.TXT
        e.host_os = 2;
        // The bare name begins after the four characters of "SRC\", which is what the brief
        // listing prints.
        e.name_offset = 4;
        // Shown as G in the G column.
        e.flags = 0x01;
        e.method = 2;
        e.file_type = 7;
        e.date_time = dos_time(2025, 6, 15, 14, 30, 0);
        e.original_size = 1000;
        e.file_crc = 0xDEADBEEF;
        e.file_mode = 0x1FF;
        // More compressed than original bytes: 1250 / 1000 gives the ratio 1.250, so values above
        // one must print as well.
        add(e, 1250);

        e = HeaderFields();
        e.name = "MYDISK";
        e.file_type = 4;
        // Shown as V in the V column, apart from the V in the T column that stands for file type
        // 4.
        e.flags = 0x04;
        e.method = 3;
        e.date_time = dos_time(1995, 10, 31, 12, 0, 0);
        e.file_crc = 1;
        e.file_mode = 0x06;
        add(e, 0);

        e = HeaderFields();
        e.name = "PART.DAT";
        // The comment brings its own line end, so the verbose listing goes straight on to the Rev
        // column after it.
        e.comment = "Second half\n";
        // A host number without a name: the verbose row is expected to leave the host column blank
        // at its full width.
        e.host_os = 9;
        // Shown as X in the last column.
        e.flags = 0x08;
        e.ext_position = 5000;
        e.file_type = 2;
        e.method = 9;
        // The upper end of the DOS date range, whose years run from 1980 to 2107. It prints as
        // +07, just as 2007 would.
        e.date_time = dos_time(2107, 12, 31, 23, 59, 58);
        e.original_size = 300;
        e.file_crc = 0x12345678;
        e.file_mode = 0x20;
        add(e, 100);

        e = HeaderFields();
        e.name = "BIG.BIN";
        e.host_os = 1;
        e.file_type = 3;
        e.date_time = dos_time(2001, 5, 6, 7, 8, 10);
        // 1000 + 0 + 1000 + 0 + 300 + 2147481347 = 2147483647, the largest signed 32-bit value, so
        // the total is tested right at that edge.
        e.original_size = 2147481347;  // brings the sum to 2^31 - 1
        e.file_crc = 0xFFFFFFFF;
        add(e, 0);

        path = write_sfx(dir.file("LIST.EXE"), make_archive(main_header("LIST.EXE"), entries));
    }

    // The text ahead of the listing itself. It quotes path, so it is valid only after SetUp has
    // written the archive.
    std::string lead() const {
        return expected_banner("LIST.EXE") + "Processing archive: " + path +
               "\nArchive created: 1996-02-17 10:37:40, modified: 1996-02-17 10:37:40\n";
    }
};

// Starts at the second column. The tests put a 13-character title in front, "Filename     " or
// "Rev Host OS  ", so that these columns line up for both listings.
const char* const common_rows =
    "  Original Compressed Ratio DateTime modified CRC-32   AttrBTPMGVX\n"
    "------------ ---------- ---------- ----- ----------------- -------- -----------\n";
// Stops after the ratio, because the totals line below it has no date, checksum or attributes.
const char* const separator = "------------ ---------- ---------- -----\n";

// The data lines of the six entries, in order.
const char* const data_lines[] = {
    "      1000       1000 1.000 99-12-31 23:59:58 0BADF00D A--R T 0   \n",
    "         0          0 0.000+00-01-01 00:00:00 00000000 ---W*B+1   \n",
    "      1000       1250 1.250+25-06-15 14:30:00 DEADBEEF      D+2G  \n",
    "         0          0 0.000 95-10-31 12:00:00 00000001 -SHW V 3 V \n",
    "       300        100 0.333+07-12-31 23:59:58 12345678      D 9  X\n",
    "2147481347          0 0.000+01-05-06 07:08:10 FFFFFFFF      D 0   \n",
};

TEST_F(Listing, BriefListingShowsEveryColumn) {
    RunResult r = run_program(path, {"-l"});
    std::string expect = lead() + "Filename     " + common_rows;
    // Names are filled to 13 characters. ABCDEFGH.TXT with its 12 still leaves a blank before the
    // data, while the 13 of ABCDEFGHI.TXT do not, so that name gets a line of its own and 13
    // blanks start the next one.
    const char* const names[] = {"README.TXT   ", "ABCDEFGH.TXT ", "ABCDEFGHI.TXT \n             ",
                                 "MYDISK       ", "PART.DAT     ", "BIG.BIN      "};
    for (int i = 0; i < 6; ++i) expect += std::string(names[i]) + data_lines[i];
    // The compressed sizes add up to 1000 + 1250 + 100 = 2350, and 2350 / 2147483647 rounds to
    // 0.000.
    expect += std::string(separator) + "    6 files  2147483647       2350 0.000 \n";
    EXPECT_EQ(r.out, expect);
    EXPECT_EQ(r.exit_code, 0);
}

TEST_F(Listing, VerboseListingShowsPathsCommentsVersionsAndHosts) {
    RunResult r = run_program(path, {"-v"});
    std::string expect = lead() + "Sequence/Pathname/Comment\nRev Host OS  " + common_rows;
    // The path has a line of its own here, so the long name needs no special wrapping. What
    // precedes the data is the 13-character field of revision and host.
    const char* const leads[] = {
        "001) README.TXT\n 6  MS-DOS   ",
        "002) DOCS\\ABCDEFGH.TXT\n11  MS-DOS   ",
        "003) SRC\\ABCDEFGHI.TXT\n11  UNIX     ",
        "004) MYDISK\n11  MS-DOS   ",
        "005) PART.DAT\nSecond half\n11           ",
        "006) BIG.BIN\n11  PRIMOS   ",
    };
    for (int i = 0; i < 6; ++i) expect += std::string(leads[i]) + data_lines[i];
    expect += std::string(separator) + "    6 files  2147483647       2350 0.000 \n";
    EXPECT_EQ(r.out, expect);
    EXPECT_EQ(r.exit_code, 0);
}

TEST_F(Listing, SequenceCountsEntriesThatAreNotSelected) {
    // The number stays 005 although a single row is listed: it gives the place in the archive,
    // while the totals count just the selected entry.
    RunResult r = run_program(path, {"-v", "*.DAT"});
    EXPECT_EQ(r.out, lead() + "Sequence/Pathname/Comment\nRev Host OS  " + common_rows +
                         "005) PART.DAT\nSecond half\n11           " + data_lines[4] + separator +
                         "    1 files         300        100 0.333 \n");
}

TEST_F(Listing, OnlyNewLeavesOutWhatTheTargetHas) {
    dir.write("T/README.TXT", "old");
    // The backslash path stored in the archive has to be found as a directory and a file on this
    // host.
    dir.write("T/DOCS/ABCDEFGH.TXT", "old");
    RunResult r = run_program(path, {"-l", "-n", dir.file("T") + "/"});
    // The header rows come with the first entry that is listed.
    std::string expect = lead() + "Filename     " + common_rows + "ABCDEFGHI.TXT \n             " + data_lines[2] +
                         "MYDISK       " + data_lines[3] + "PART.DAT     " + data_lines[4] + "BIG.BIN      " +
                         data_lines[5] + separator + "    4 files  2147482647       1350 0.000 \n";
    EXPECT_EQ(r.out, expect);
}

TEST_F(Listing, OnlyNewWithEverythingPresentListsNothing) {
    // The third name is on disk in its displayed form, with a plain I. The entry counts as present
    // only if the lookup uses the cleaned name and not the raw byte 0xC9.
    for (const char* name : {"README.TXT", "DOCS/ABCDEFGH.TXT", "SRC/ABCDEFGHI.TXT", "MYDISK", "PART.DAT"})
        dir.write(std::string("T/") + name, "old");
    dir.write("T/BIG.BIN/inside", "a directory of that name counts too");
    RunResult r = run_program(path, {"-l", "-n", dir.file("T") + "/"});
    // No entry is listed, so the header rows are missing while the separator and a zero total
    // still appear. The empty result counts as one error and gives exit code 1.
    EXPECT_EQ(r.out, lead() + separator + "    0 files           0          0 0.000 \n" + "\nFound     1 error(s)!\n");
    EXPECT_EQ(r.exit_code, 1);
}

TEST_F(Listing, DiskSpaceCheckRoundsToClustersAndReportsTheOverflow) {
    // A drive this host does not have: the space is taken as 2147483647 and
    // the cluster as 1024 bytes, so the sum of the rounded sizes (3 x 1024 +
    // 2147481600) passes it by 1025 bytes, plus the reserve asked for.
    struct Case {
        // Plain -d asks for no reserve; the digits in -d1000 add 1000 bytes, which takes the
        // overflow from 1025 to 2025.
        const char* switch_word;
        const char* overflow;
    } cases[] = {{"-d", "1025"}, {"-d1000", "2025"}};
    for (const Case& c : cases) {
        RunResult r = run_program(path, {"-l", c.switch_word, "Q:\\"});
        std::string tail = std::string(separator) + "    6 files  2147483647       2350 0.000 \n" +
                           "Not enough disk space for extraction. Overflow by over " + c.overflow + " bytes.\n" +
                           "\nFound     1 error(s)!\n";
        // Without this check an output shorter than tail would make the subtraction below wrap
        // around, and substr would throw instead of the test failing clearly.
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << c.switch_word;
        EXPECT_EQ(r.exit_code, 2) << c.switch_word;
    }
}

TEST_F(Listing, DiskSpaceCheckPassesWhenTheSpaceSuffices) {
    // The small entries alone fit anywhere.
    RunResult r = run_program(path, {"-l", "-d", "*.TXT", "Q:\\"});
    // The pattern picks the first three entries: 1000 + 0 + 1000 original and 1000 + 0 + 1250
    // compressed bytes, and 2250 / 2000 = 1.125. No line about disk space may follow.
    std::string tail = std::string(separator) + "    3 files        2000       2250 1.125 \n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.exit_code, 0);
}

// A set of two volumes: each lists its own header rows and totals, and the
// second adds the line of the whole run.
TEST(ListingVolumes, EachVolumeHasItsRowsAndTheLastTheRunTotals) {
    TempDir dir;
    HeaderFields first_main = main_header("SET.EXE");
    first_main.flags = 0x04;  // the archive continues
    HeaderFields one = stored_entry("ONE.TXT", Bytes(100, 'a'));
    one.file_crc = 0x11111111;
    HeaderFields split = stored_entry("SPLIT.BIN", Bytes(200, 'b'));
    // The entry goes on in the next volume, which the expected row shows as V.
    split.flags = 0x04;
    split.original_size = 200;
    split.file_crc = 0x22222222;
    write_sfx(dir.file("SET.EXE"), make_archive(first_main, {{one, Bytes(100, 'a')}, {split, Bytes(200, 'b')}}));

    HeaderFields rest = stored_entry("SPLIT.BIN", Bytes(50, 'b'));
    rest.flags = 0x08;
    // Continues where the first part ended: 200 bytes of SPLIT.BIN lie in the first volume.
    rest.ext_position = 200;
    rest.file_crc = 0x33333333;
    HeaderFields two = stored_entry("TWO.TXT", Bytes(10, 'c'));
    two.original_size = 40;  // compressed to a quarter
    two.file_crc = 0x44444444;
    Bytes second = make_archive(main_header("SET.EXE"), {{rest, Bytes(50, 'b')}, {two, Bytes(10, 'c')}});
    // The second volume is the bare archive, without the program that write_sfx puts in front of
    // the first.
    dir.write("SET.E01", std::string(second.begin(), second.end()));

    RunResult r = run_program(dir.file("SET.EXE"), {"-l", "-zv"});
    const std::string rows = std::string("Filename     ") + common_rows;
    // SPLIT.BIN counts once in each volume, so the run has 4 files. The sums are 300 + 90 = 390
    // original and 300 + 60 = 360 compressed bytes, ratio 0.923. A bell follows the totals of each
    // volume, after the run line in the second.
    std::string expect =
        expected_banner("SET.EXE") + "Processing archive: " + dir.file("SET.EXE") +
        "\nArchive created: 1996-02-17 10:37:40, modified: 1996-02-17 10:37:40\n" + rows +
        "ONE.TXT             100        100 1.000+01-05-06 07:08:10 11111111 A--W B 0   \n"
        "SPLIT.BIN           200        200 1.000+01-05-06 07:08:10 22222222 A--W B 0 V \n" +
        separator + "    2 files         300        300 1.000 \n" + "\a" + rows +
        "SPLIT.BIN            50         50 1.000+01-05-06 07:08:10 33333333 A--W B 0  X\n"
        "TWO.TXT              40         10 0.250+01-05-06 07:08:10 44444444 A--W B 0   \n" +
        separator + "    2 files          90         60 0.667 \n" + "    4 files         390        360 0.923 \n" +
        "\a";
    EXPECT_EQ(r.out, expect);
    EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
