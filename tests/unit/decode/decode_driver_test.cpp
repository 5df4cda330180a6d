// The decoding driver in-process: the stored copy, the byte-count progress,
// text from other systems, failing writes, skipping forward.
#include <cstdio>
#include <random>
#include <string>

#include "decode/skip.h"
#include "pack/encoder.h"
#include "unit/decode/decoder_fixture.h"

namespace {

// Checks how entry data gets from the archive to the sink and what is reported on the way. Some
// tests describe an entry in an EntryCase, pass it to run_entry and compare the output, CRC or
// messages of the EntryResult. The tests for failing writes and for skipping work one level lower:
// they fill the global header, sink and archive_stream themselves, so they reset the records first
// and clear the globals they set when done.
TEST(DecodeDriver, StoredCopyReadsUpToTheNext4096ByteBoundaryFirst) {
    EntryCase c;
    c.method = 0;
    c.data = noise_bytes(10000, 2);
    c.original_size = 10000;
    c.file_crc = crc32_of(c.data.data(), c.data.size());
    // Puts the data at offset 4196, so the first read is 8192 - 4196 = 3996 bytes and later reads
    // start on a boundary.
    c.lead = 4096 + 100;
    c.progress_mode = 0;
    EntryResult r = run_entry(c);
    EXPECT_EQ(r.output, c.data);
    EXPECT_EQ(r.crc, c.file_crc);
    // 3996 bytes (39.96%, shown as 40%), then 6004 more: under 20480, nothing.
    EXPECT_EQ(r.messages, zero_field + percent_field(40));
    EXPECT_EQ(r.compressed_left, 0);
    // Counted from the start of the entry's data, not from the start of the file.
    EXPECT_EQ(r.stream_pos, 10000);
}

TEST(DecodeDriver, ByteCountFormForSizesOf2GiBAndMore) {
    struct Row {
        int mode;
        std::string expect;
    };
    // Ten backspaces take the cursor back over a ten-column number field, so the next count
    // overwrites the last.
    const std::string bs10 = bs5 + bs5;
    const Row rows[] = {
        {0, "          " + bs10 + "         0" + bs10 + "-2147483648" + bs10},
        {2, "          " + bs10 + "         0" + bs10 + "-2147483648" + bs10},
        {1, ""},
        {3, ""},
    };
    for (const Row& row : rows) {
        EntryCase c;
        c.method = 0;
        // 2^31 does not fit a signed 32-bit number and is shown as -2147483648.
        c.original_size = 0x80000000u;
        // No data is needed: the closing figure in the expected text is the original size, not a
        // count of bytes read.
        c.compressed_size = 0;
        c.progress_mode = row.mode;
        EntryResult r = run_entry(c);
        EXPECT_EQ(r.messages, row.expect) << "mode " << row.mode;
    }
}

TEST(DecodeDriver, TextFromOtherSystemsLosesTheEighthBitAfterTheCrc) {
    Bytes data;
    // Since 7 is odd, the products cut to eight bits run through all 256 byte values within the
    // first 256 steps, so plenty of them have the eighth bit set.
    for (int i = 0; i < 600; ++i) data.push_back(static_cast<uint8_t>(i * 7));
    uint32_t crc = crc32_of(data.data(), data.size());
    Bytes masked = data;
    for (auto& b : masked) b &= 0x7F;
    struct Row {
        int file_type;
        int host_os;
        int method;
        bool cleared;
    } rows[] = {{1, 2, 0, true}, {1, 2, 1, true}, {1, 0, 0, false}, {0, 2, 0, false}, {0, 2, 1, false}};
    // Clearing takes both a text file type and a host_os other than 0; each of the last three rows
    // lacks one of them. Stored and encoded data must behave alike.
    for (const Row& row : rows) {
        EntryCase c;
        c.method = row.method;
        c.data = row.method ? encode_method(data.data(), data.size(), row.method) : data;
        c.original_size = static_cast<uint32_t>(data.size());
        c.file_type = row.file_type;
        c.host_os = row.host_os;
        EntryResult r = run_entry(c);
        // The CRC covers the bytes before the eighth bit is cleared, so it is the same in each
        // row, masked or not.
        EXPECT_EQ(r.crc, crc);
        EXPECT_EQ(r.output, row.cleared ? masked : data) << row.file_type << "/" << row.host_os;
    }
}

// A memory file that refuses to grow: every write past its size fails.
int full_file() {
    // Sealing has to be allowed at creation, or adding the seal below would be refused. The file
    // is empty when sealed, so even the first byte would make it grow.
    int fd = memfd_create("full", MFD_ALLOW_SEALING);
    fcntl(fd, F_ADD_SEALS, F_SEAL_GROW);
    return fd;
}

// A device that fails a write (here /dev/full) is as full as a disk: the run
// ends, it does not report the entry as written.
TEST(DecodeDriver, FailedWritesEndTheRunOnFilesAndDevices) {
    Bytes data = noise_bytes(30000, 3);
    struct Row {
        const char* what;
        bool device;
        int file_type;
        int host_os;
        bool ends;
    } rows[] = {
        {"file, binary", false, 0, 0, true},
        {"file, text conversion", false, 1, 2, true},
        {"character device, binary", true, 0, 0, true},
        {"character device, text conversion", true, 1, 2, true},
    };
    const bool full_device_writable = access("/dev/full", W_OK) == 0;
    for (const Row& row : rows) {
        // The device rows need a full device that this user may write to.
        if (row.device && !full_device_writable) continue;
        reset_run_records();
        crc32_make_table();
        // Turns the end of the run into an exception the test can catch, instead of ending the
        // test program.
        run_control.end_hook = throw_run_ended;
        header.file_type = static_cast<int16_t>(row.file_type);
        header.host_os = static_cast<uint8_t>(row.host_os);
        int fd = row.device ? open("/dev/full", O_WRONLY) : full_file();
        sink.file = stream_attach(fd, false, true, false, false);
        // Without a buffer the write fails inside sink_write; with one, the failure could be put
        // off until the stream is closed, outside the try block.
        stream_set_buffer(sink.file, 0);
        bool ended = false;
        int code = 0;
        std::string out = capture_messages([&] {
            try {
                DecodeContext ctx = entry_decode_context();
                sink_write(ctx, data.data(), data.size());
            } catch (const RunEnded& e) {
                ended = true;
                code = e.code;
            }
        });
        EXPECT_EQ(ended, row.ends) << row.what;
        if (row.ends) {
            // Searched for and not compared whole, so other output around the message is accepted.
            EXPECT_NE(out.find("\nCan't write file. Disk full?\n"), std::string::npos) << row.what << out;
            EXPECT_EQ(code, 5) << row.what;
        }
        stream_close(sink.file);
        sink.file = nullptr;
        // The hook is global and must not stay set for tests that run later in the same process.
        run_control.end_hook = nullptr;
    }
}

TEST(DecodeDriver, SkipForwardMovesShortDistancesByReadingAndLongOnesBySeeking) {
    reset_run_records();
    int fd = memfd_create("skip", 0);
    Bytes bytes = noise_bytes(20000, 8);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    lseek(fd, 0, SEEK_SET);
    Stream* s = stream_attach(fd, true, false, false, false);
    // Covers no move at all, a single byte, both sides of the 4096 step and a longer move. The
    // moves add up, so each starts where the last one ended.
    for (int64_t step : {0, 1, 4095, 4096, 7000}) {
        int64_t before = stream_tell(s);
        skip_forward(s, step);
        EXPECT_EQ(stream_tell(s), before + step);
    }
    // The reported position could be right while the data is not, so the byte at 15192 is read as
    // well.
    EXPECT_EQ(stream_getc(s), bytes[0 + 1 + 4095 + 4096 + 7000]);
    // A stored size of 2^31 or more is a forward move too, never backward.
    archive_stream = s;
    stream_seek(s, 100, SEEK_SET);
    header = ArchiveHeader{};
    // The field is signed, so this size is stored as -2147483648; the skip has to take it as
    // unsigned to move forward.
    header.compressed_size = static_cast<int32_t>(0x80000000u);
    skip_entry_data();
    // The position, 2147483748, is far past the 20000 bytes of the file; moving there is not an
    // error.
    EXPECT_EQ(stream_tell(s), 100 + 0x80000000ll);
    archive_stream = nullptr;
    stream_close(s);
}

}  // namespace
