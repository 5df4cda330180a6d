// The format's header: what the writer writes, the parser reads back, and
// what the parser says of damaged bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "format/header.h"
#include "support/harness.h"

namespace {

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
    f.original_size = 0x81234567;
    f.file_crc = 0xDEADBEEF;
    f.name_offset = 4;
    f.file_mode = 0x81A4;
    f.host_data = 0x1234;
    f.ext_position = 123456;
    f.name = "DIR/FILE.TXT";
    f.comment = "a comment";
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
    const size_t basic_end = header_lead_size + (good[2] | good[3] << 8);
    struct Damage {
        size_t at;
        uint8_t value;
        HeaderParse result;
    };
    const Damage damages[] = {
        {0, 0x61, HeaderParse::not_header},                // the id
        {3, 0x0B, HeaderParse::not_header},                // B = 0x0B.. > 2600
        {10, 0x00, HeaderParse::bad_crc},                  // a field under the basic CRC
        {basic_end, 0x00, HeaderParse::bad_crc},           // the basic CRC itself
        {basic_end + 4 + 2, 0x09, HeaderParse::bad_crc},   // the first extended header's data
    };
    for (const Damage& d : damages) {
        Bytes bad = good;
        bad[d.at] = d.value;
        EXPECT_EQ(parse_header(bad.data(), bad.size(), &back, &length), d.result) << d.at;
    }
    const Bytes end = end_marker();
    EXPECT_EQ(parse_header(end.data(), end.size(), &back, &length), HeaderParse::end_marker);
    EXPECT_EQ(length, 4u);
}

}  // namespace
