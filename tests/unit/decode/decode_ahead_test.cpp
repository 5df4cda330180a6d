// Decoding ahead, in-process: an entry decoded by the worker and replayed
// must leave everything exactly as decoding it on the run's own thread does
// (sink bytes, messages and pauses, CRC, remaining size, stream position,
// garble cursor, bit state), and entries the worker must leave alone are
// decoded by the run itself.
#include <gtest/gtest.h>

#include <cstdlib>

#include "archive/header.h"
#include "decode/ahead.h"
#include "pack/archive_writer.h"
#include "format/garble.h"
#include "pack/encoder.h"
#include "unit/decode/decoder_fixture.h"

namespace {

// The worker as the run would get it, waited for wherever a result is due
// (the setting a user leaves unset would let the run go on without it).
struct WaitForWorker {
    WaitForWorker() { setenv("DOZADAV_AHEAD", "wait", 1); }
    ~WaitForWorker() { unsetenv("DOZADAV_AHEAD"); }
};

struct AheadCase {
    const char* label;
    Bytes plain;                    // the entry's bytes
    int method = 1;
    int file_type = 0;
    int host_os = 0;
    std::string password = "";      // garbles the data with it
    std::string run_password = "";  // what the run is given (default: the same)
    enum Damage { none, crc, noise, cut_data, file_ends } damage = none;
    int progress_mode = 0;
    bool replayed = true;           // whether the worker's result is to be used
};

struct Outcome {
    EntryResult r;
    bool replayed = false;
};

// One local header with the entry's data, then the end of the archive, in a
// real file; the header read by the reader, the data decoded (by the worker
// and replayed, or by the run) into a file.
Outcome run_case(const AheadCase& c, bool ahead) {
    Bytes data = encode_method(c.plain.data(), c.plain.size(), c.method);
    HeaderFields f = stored_entry("ENTRY.DAT", c.plain);
    f.method = static_cast<uint8_t>(c.method);
    f.file_type = static_cast<uint8_t>(c.file_type);
    f.host_os = static_cast<uint8_t>(c.host_os);
    f.compressed_size = static_cast<uint32_t>(data.size());
    if (c.damage == AheadCase::crc) f.file_crc ^= 1;
    if (c.damage == AheadCase::noise) data = noise_bytes(data.size(), 5);
    if (c.damage == AheadCase::cut_data) f.compressed_size = static_cast<uint32_t>(data.size() / 2);
    if (!c.password.empty()) {
        f.flags |= 0x01;
        f.garble_modifier = 0x5B;
        garble_data(data.data(), data.size(), f.garble_modifier, c.password.c_str());
    }
    Bytes file = encode_header(f);
    if (c.damage == AheadCase::cut_data) data.resize(f.compressed_size);
    file.insert(file.end(), data.begin(), data.end());
    if (c.damage == AheadCase::file_ends) file.resize(file.size() - data.size() / 3);
    else file.insert(file.end(), {0x60, 0xEA, 0x00, 0x00});

    reset_run_records();
    crc32_make_table();
    run_control.end_hook = throw_run_ended;
    run_control.bad_data_pause = record_pause;
    pause_seconds() = 0;
    settings.command = 'X';
    settings.password = c.run_password.empty() ? c.password : c.run_password;
    settings.garble = !settings.password.empty();
    settings.progress_mode = c.progress_mode;

    int in_fd = memfd_create("archive", 0);
    if (write(in_fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) ADD_FAILURE();
    lseek(in_fd, 0, SEEK_SET);
    archive_stream = stream_attach(in_fd, true, false, false, false);
    if (ahead) ahead_start(in_fd, 0, static_cast<int64_t>(file.size()), settings.password);
    EXPECT_EQ(read_header(false, archive_stream, "TEST.OBZ"), 1);
    int64_t data_start = stream_tell(archive_stream);

    int out_fd = memfd_create("output", 0);
    sink.file = stream_attach(out_fd, false, true, c.file_type == 1, false);
    DecodeContext ctx = entry_decode_context();

    Outcome o;
    o.r.messages = capture_messages([&] {
        try {
            crc32_reset();
            o.replayed = ahead && ahead_replay(ctx);
            if (!o.replayed) decode_huffman(ctx);
        } catch (const RunEnded& e) {
            o.r.ended = true;
            o.r.end_code = e.code;
        }
    });
    ahead_stop();
    finish_entry_result(o.r, ctx, out_fd, data_start);
    return o;
}

Bytes high_text(size_t n) {
    Bytes b = text_corpus(n, 4);
    for (size_t i = 0; i < b.size(); i += 7) b[i] |= 0x80;
    return b;
}

using Damage = AheadCase::Damage;

std::vector<AheadCase> cases() {
    return {
        {"SmallText", text_corpus(3000, 1)},
        {"EmptyEntry", Bytes{}},
        {"OneWindowExactly", text_corpus(26624, 2), 2},
        {"SeveralWindowsAndTheLineTurns", text_corpus(200000, 3), 1},
        {"MethodTwo", text_corpus(70000, 6), 2},
        {"MethodThree", text_corpus(70000, 7), 3},
        {"Noise", noise_bytes(50000, 8), 1},
        {"TextFromAnotherSystem", high_text(40000), 1, 1, 2},
        {"TextWithProgress", text_corpus(90000, 9), 1, 1, 0, "", "", Damage::none, 0},
        {"Garbled", text_corpus(60000, 10), 1, 0, 0, "secret"},
        {"WrongPassword", text_corpus(60000, 11), 1, 0, 0, "secret", "sesame"},
        {"CrcError", text_corpus(30000, 12), 1, 0, 0, "", "", Damage::crc},
        {"BadData", text_corpus(60000, 13), 1, 0, 0, "", "", Damage::noise},
        {"DataCutShort", text_corpus(60000, 14), 1, 0, 0, "", "", Damage::cut_data},
        // Left to the run: data past the end of the file, an entry too
        // large to be held.
        {"FileEndsInTheData", text_corpus(60000, 15), 1, 0, 0, "", "", Damage::file_ends, 0, false},
        {"LargerThanAWorkerTakes", text_corpus(1100000, 16), 3, 0, 0, "", "", Damage::none, 1, false},
    };
}

class DecodeAhead : public ::testing::TestWithParam<AheadCase> {};

TEST_P(DecodeAhead, ReplayLeavesWhatDecodingLeaves) {
    const AheadCase& c = GetParam();
    WaitForWorker wait;
    Outcome here = run_case(c, false);
    Outcome ahead = run_case(c, true);
    EXPECT_EQ(ahead.replayed, c.replayed);
    EXPECT_EQ(ahead.r.output, here.r.output);
    EXPECT_EQ(ahead.r.messages, here.r.messages);
    EXPECT_EQ(ahead.r.pauses, here.r.pauses);
    EXPECT_EQ(ahead.r.crc, here.r.crc);
    EXPECT_EQ(ahead.r.compressed_left, here.r.compressed_left);
    EXPECT_EQ(ahead.r.stream_pos, here.r.stream_pos);
    EXPECT_EQ(ahead.r.cursor, here.r.cursor);
    EXPECT_EQ(ahead.r.bits.bit_buffer, here.r.bits.bit_buffer);
    EXPECT_EQ(ahead.r.bits.pending_byte, here.r.bits.pending_byte);
    EXPECT_EQ(ahead.r.bits.pending_count, here.r.bits.pending_count);
    EXPECT_EQ(ahead.r.bits.missing, here.r.bits.missing);
    EXPECT_EQ(ahead.r.ended, here.r.ended);
    // The reference itself decodes the entry's bytes where the data is
    // intact, and does not where it is not.
    bool intact = (c.damage == Damage::none || c.damage == Damage::crc) && c.run_password.empty();
    EXPECT_EQ(here.r.crc == crc32_of(c.plain.data(), c.plain.size()) && here.r.compressed_left == 0, intact);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeAhead, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<AheadCase>& info) { return info.param.label; });

// A result is taken only for the entry the run stands at: one the run has
// moved past (skipped, say) is dropped, and one whose header differs from
// what the run read is not used.
TEST(DecodeAheadMatching, ResultsOfOtherEntriesAreNotUsed) {
    WaitForWorker wait;
    AheadCase c{"Plain", text_corpus(20000, 17)};
    // The run reads the header and then finds its fields other than the
    // worker saw them: decoded here.
    reset_run_records();
    crc32_make_table();
    Bytes data = encode_method(c.plain.data(), c.plain.size(), 1);
    HeaderFields f = stored_entry("A.DAT", c.plain);
    f.method = 1;
    f.compressed_size = static_cast<uint32_t>(data.size());
    Bytes file = encode_header(f);
    file.insert(file.end(), data.begin(), data.end());
    Bytes second = encode_header(f);
    size_t second_pos = file.size();
    file.insert(file.end(), second.begin(), second.end());
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), {0x60, 0xEA, 0x00, 0x00});
    int fd = memfd_create("archive", 0);
    ASSERT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    lseek(fd, 0, SEEK_SET);
    archive_stream = stream_attach(fd, true, false, false, false);
    ahead_start(fd, 0, static_cast<int64_t>(file.size()), "");
    ASSERT_EQ(read_header(false, archive_stream, "TEST.OBZ"), 1);
    header.original_size -= 1;  // not the entry the worker decoded
    DecodeContext changed = entry_decode_context();
    EXPECT_FALSE(ahead_replay(changed));
    // The second entry, reached without decoding the first: its own result.
    stream_seek(archive_stream, static_cast<int64_t>(second_pos), SEEK_SET);
    ASSERT_EQ(read_header(false, archive_stream, "TEST.OBZ"), 1);
    DecodeContext ctx = entry_decode_context();
    crc32_reset();
    bool replayed = false;
    capture_messages([&] { replayed = ahead_replay(ctx); });
    EXPECT_TRUE(replayed);
    EXPECT_EQ(crc32_value(), f.file_crc);
    EXPECT_EQ(ctx.compressed_left, 0);
    EXPECT_EQ(stream_tell(archive_stream), static_cast<int64_t>(file.size()) - 4);
    ahead_stop();
    stream_close(archive_stream);
    archive_stream = nullptr;
}

}  // namespace
