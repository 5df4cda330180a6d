// The archive writer of the packer byte for byte: the smallest archive, a
// main header and the end marker.
#include <gtest/gtest.h>

#include "pack/archive_writer.h"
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

}  // namespace
