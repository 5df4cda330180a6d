// The archive record of a main header: the bytes obzpack writes, and the
// rules by which the module trusts one.
#include <gtest/gtest.h>

#include "format/archive_record.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the archive record in both directions. The first test fills a record, compares the built
// bytes with a fixed sequence, then parses that same sequence back into a second record. The other
// test hands the parser small byte strings, each aimed at one rule, and expects absent, good or
// damaged.
TEST(ArchiveRecord, WritesTheDocumentedBytesAndReadsThemBack) {
    ArchiveRecord r;
    r.has_volume_check = true;
    r.volume_length = 0x1F3A;
    r.volume_crc = 0x8C1EFD6C;
    r.program = "setup.sh";
    r.arguments = {"-y"};
    // After the signature and version, each field is a tag, a two-byte length with the low byte
    // first, and the value. Tag 1 has length 0x000C: eight bytes of volume_length and four of
    // volume_crc. Tag 2 holds the 8 characters of the program, tag 3 the 2 of the argument.
    const Bytes expected = {0x44, 0x5A, 0x41, 0x52, 0x01, 0x01, 0x0C, 0x00, 0x3A, 0x1F, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x6C, 0xFD, 0x1E, 0x8C, 0x02, 0x08, 0x00, 's',
                            'e',  't',  'u',  'p',  '.',  's',  'h',  0x03, 0x02, 0x00, '-',  'y'};
    EXPECT_EQ(build_archive_record(r), expected);
    ArchiveRecord back;
    ASSERT_EQ(parse_archive_record(expected.data(), expected.size(), &back), RecordState::good);
    EXPECT_TRUE(back.has_volume_check);
    EXPECT_EQ(back.volume_length, 0x1F3Au);
    EXPECT_EQ(back.volume_crc, 0x8C1EFD6Cu);
    EXPECT_EQ(back.program, "setup.sh");
    EXPECT_EQ(back.arguments, std::vector<std::string>{"-y"});
}

TEST(ArchiveRecord, BrokenRulesMakeItDamaged) {
    const Bytes head = {'D', 'Z', 'A', 'R', 1};
    // Works on a copy of head, so the cases cannot affect one another.
    auto with = [&](Bytes fields) {
        Bytes b = head;
        b.insert(b.end(), fields.begin(), fields.end());
        return b;
    };
    // A well-formed volume field: its length 12 matches the twelve bytes after it, so in "volume
    // twice" only the repetition is wrong.
    const Bytes volume = {1, 12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        const char* why;
        Bytes bytes;
        RecordState state;
    };
    Bytes twice = volume;
    twice.insert(twice.end(), volume.begin(), volume.end());
    const std::vector<Case> cases = {
        {"another program's extended header", {'A', 'B', 'C', 'D', 1}, RecordState::absent},
        {"signature and version only", head, RecordState::good},
        {"version 2", {'D', 'Z', 'A', 'R', 2}, RecordState::damaged},
        {"no version byte", {'D', 'Z', 'A', 'R'}, RecordState::damaged},
        {"volume twice", with(twice), RecordState::damaged},
        {"volume of 11 bytes", with({1, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), RecordState::damaged},
        {"empty program", with({2, 0, 0}), RecordState::damaged},
        {"program with a NUL", with({2, 2, 0, 'a', 0}), RecordState::damaged},
        {"argument without a program", with({3, 1, 0, 'a'}), RecordState::damaged},
        {"unknown tag below 0x80", with({0x10, 0, 0}), RecordState::damaged},
        {"optional tag skipped", with({0x80, 2, 0, 9, 9}), RecordState::good},
        {"field past the end", with({2, 5, 0, 'a', 'b'}), RecordState::damaged},
        {"field head cut", with({2, 1}), RecordState::damaged},
    };
    for (const Case& c : cases) {
        // A fresh record for each case keeps fields parsed earlier from leaking into the next
        // result.
        ArchiveRecord r;
        EXPECT_EQ(parse_archive_record(c.bytes.data(), c.bytes.size(), &r), c.state) << c.why;
    }
}

}  // namespace
