// The POSIX extension record: its bytes, what a reader accepts, and what
// it refuses as damaged.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "format/posix_record.h"

namespace {

using Record = std::vector<uint8_t>;

// Tests the POSIX record from three sides: exact bytes, a round trip through build and parse, and
// a table of edits that the parser must judge. This function supplies the shared starting point, a
// regular file with a mode and a modification time but no link target. The edits address its built
// bytes by fixed offsets, so adding a field here or changing the field order would make them hit
// other bytes. The last test leaves the bytes aside and checks which modes suit which entry type.
PosixRecord file_record() {
    PosixRecord r;
    r.mode = 0100755;
    r.mtime_seconds = 1700000000;
    r.mtime_nanoseconds = 123456789;
    return r;
}

TEST(PosixRecord, BytesOfAFileRecord) {
    PosixRecord r = file_record();
    r.mtime_seconds = -1;  // 1969-12-31 23:59:59 UTC
    // Lengths and numbers are stored low byte first. Mode 0100755 is 0x81ED, hence ED 81 00 00,
    // and 123456789 is 0x075BCD15, hence 15 CD 5B 07. The time field has length 12: eight bytes of
    // signed seconds, where -1 is all FF, and four of nanoseconds.
    const Record expected = {
        'D', 'Z', 'P', 'X', 1,                                   // signature, version
        0x01, 4, 0, 0xED, 0x81, 0, 0,                            // mode 0100755
        0x02, 12, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // seconds -1
        0x15, 0xCD, 0x5B, 0x07,                                  // 123456789 ns
    };
    EXPECT_EQ(build_posix_record(r), expected);
    // Names in UTF-8: the optional field 0x80, empty, at the end.
    r.names_utf8 = true;
    // The marker field goes last and leaves the bytes before it unchanged.
    Record marked = expected;
    marked.insert(marked.end(), {0x80, 0, 0});
    EXPECT_EQ(build_posix_record(r), marked);
}

TEST(PosixRecord, WhatIsBuiltParsesBack) {
    PosixRecord link;
    link.mode = 0120777;
    link.mtime_seconds = 4200000000;  // beyond 2107
    link.link_target = "../share/doc file \xC3\xA9";
    PosixRecord directory;
    directory.mode = 0040700;
    directory.mtime_seconds = -315619200;  // 1960
    PosixRecord setuid = file_record();
    setuid.mode = 0104711;
    PosixRecord longest = link;
    // A target of exactly posix_link_limit characters must still be accepted; the refusal of a
    // longer one is checked in the mutation table.
    longest.link_target.assign(posix_link_limit, 'a');
    PosixRecord utf8_names = link;
    utf8_names.names_utf8 = true;
    for (const PosixRecord& r : {file_record(), link, directory, setuid, longest, utf8_names}) {
        Record bytes = build_posix_record(r);
        PosixRecord back;
        ASSERT_EQ(parse_posix_record(bytes.data(), bytes.size(), &back), RecordState::good) << r.mode;
        EXPECT_EQ(back.mode, r.mode);
        EXPECT_EQ(back.mtime_seconds, r.mtime_seconds);
        EXPECT_EQ(back.mtime_nanoseconds, r.mtime_nanoseconds);
        EXPECT_EQ(back.link_target, r.link_target);
        EXPECT_EQ(back.names_utf8, r.names_utf8);
    }
}

// Offsets in a file record as built: the mode field at 5, mtime at 12.
struct Mutation {
    const char* what;
    // Edits the built bytes in place and may also shorten or lengthen them.
    std::function<void(Record&)> change;
    RecordState expected;
};

// Writes tag, length and value as the builder lays them out. The length is taken from the value,
// so the new field is consistent in itself and a row breaks only the rule it is after. Two length
// bytes limit the value to 65535 bytes.
void append_field(Record& r, uint8_t tag, std::vector<uint8_t> value) {
    r.push_back(tag);
    r.push_back(static_cast<uint8_t>(value.size()));
    r.push_back(static_cast<uint8_t>(value.size() >> 8));
    r.insert(r.end(), value.begin(), value.end());
}

TEST(PosixRecord, ReaderJudgesEveryRule) {
    // In the built record the mode value lies at 8 to 11, the seconds at 15 to 22 and the
    // nanoseconds at 23 to 26. Setting byte 9 to 0xA1 turns 0x81ED into 0xA1ED, the mode of a
    // symbolic link; 0x11 there makes a FIFO. The bytes 00 CA 9A 3B are 1000000000, one more than
    // the largest valid nanosecond count. Cutting at 12 removes the whole time field, and erasing
    // 5 to 12 the whole mode field.
    const Mutation mutations[] = {
        {"as built", [](Record&) {}, RecordState::good},
        {"optional field skipped", [](Record& r) { append_field(r, 0x80, {1, 2, 3}); }, RecordState::good},
        {"empty optional field", [](Record& r) { append_field(r, 0xFF, {}); }, RecordState::good},
        {"other signature", [](Record& r) { r[3] = 'Y'; }, RecordState::absent},
        {"shorter than the signature", [](Record& r) { r.resize(3); }, RecordState::absent},
        {"no version", [](Record& r) { r.resize(4); }, RecordState::damaged},
        {"version 2", [](Record& r) { r[4] = 2; }, RecordState::damaged},
        {"unknown tag below 0x80", [](Record& r) { append_field(r, 0x04, {0}); }, RecordState::damaged},
        {"tag 0", [](Record& r) { append_field(r, 0x00, {}); }, RecordState::damaged},
        {"field head cut short", [](Record& r) { r.push_back(0x80); r.push_back(0); }, RecordState::damaged},
        {"length past the end", [](Record& r) { append_field(r, 0x80, {1, 2}); r.pop_back(); }, RecordState::damaged},
        {"mode twice", [](Record& r) { append_field(r, 0x01, {0xA4, 0x81, 0, 0}); }, RecordState::damaged},
        {"mode of 3 bytes", [](Record& r) { r[6] = 3; }, RecordState::damaged},
        {"mode of a FIFO", [](Record& r) { r[10] = 0; r[9] = 0x11; }, RecordState::damaged},
        {"mode beyond 16 bits", [](Record& r) { r[10] = 1; }, RecordState::damaged},
        {"nanoseconds of a whole second", [](Record& r) { r[23] = 0x00; r[24] = 0xCA; r[25] = 0x9A; r[26] = 0x3B; },
         RecordState::damaged},
        {"no mtime", [](Record& r) { r.resize(12); }, RecordState::damaged},
        {"no mode", [](Record& r) { r.erase(r.begin() + 5, r.begin() + 12); }, RecordState::damaged},
        {"link of a file", [](Record& r) { append_field(r, 0x03, {'x'}); }, RecordState::damaged},
        {"link mode without target", [](Record& r) { r[9] = 0xA1; }, RecordState::damaged},
        {"empty link target", [](Record& r) { r[9] = 0xA1; append_field(r, 0x03, {}); }, RecordState::damaged},
        {"NUL in link target", [](Record& r) { r[9] = 0xA1; append_field(r, 0x03, {'a', 0, 'b'}); },
         RecordState::damaged},
        {"link target of 4096 bytes",
         [](Record& r) {
             // Without the link mode the record would be refused for having a target at all, and
             // the length would go untested.
             r[9] = 0xA1;
             append_field(r, 0x03, std::vector<uint8_t>(4096, 'a'));
         },
         RecordState::damaged},
        {"link target twice",
         [](Record& r) {
             // With the link mode set, the first target is acceptable and only the second breaks a
             // rule.
             r[9] = 0xA1;
             append_field(r, 0x03, {'a'});
             append_field(r, 0x03, {'b'});
         },
         RecordState::damaged},
    };
    for (const Mutation& m : mutations) {
        Record r = build_posix_record(file_record());
        m.change(r);
        PosixRecord out;
        // A marker that no row's record contains, so a parser that stored fields before finding
        // the damage would be caught.
        out.mode = 7;
        RecordState state = parse_posix_record(r.data(), r.size(), &out);
        EXPECT_EQ(state, m.expected) << m.what;
        if (state != RecordState::good) {
            EXPECT_EQ(out.mode, 7u) << m.what << ": a damaged record fills nothing";
        }
    }
}

TEST(PosixRecord, TypeMustSuitTheEntry) {
    // Type 0 takes regular files and links, type 1 only regular files and type 3 directories; a
    // regular file does not suit type 4.
    struct Row {
        uint32_t mode;
        int file_type;
        bool fits;
    } rows[] = {
        {0100644, 0, true},  {0120777, 0, true},  {0040755, 0, false}, {0100644, 1, true},
        {0120777, 1, false}, {0040755, 1, false}, {0040755, 3, true},  {0100644, 3, false},
        {0100644, 4, false},
    };
    for (const Row& row : rows) {
        PosixRecord r;
        r.mode = row.mode;
        // std::oct stays in force for the rest of the message, so file_type is printed in octal
        // too, which looks the same for values below 8.
        EXPECT_EQ(posix_record_fits_entry(r, row.file_type), row.fits) << std::oct << row.mode << " " << row.file_type;
    }
}

}  // namespace
