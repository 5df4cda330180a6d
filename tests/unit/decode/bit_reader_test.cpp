// The bit input over an entry's data and the ungarbling of scrambled data.
#include <random>

#include "decode/garble.h"
#include "unit/decode/decoder_fixture.h"

namespace {

// The archive stream over the bytes, the header counting them.
struct BitInput : ::testing::Test {
    int fd = -1;
    DecodeContext ctx;
    void open(const Bytes& bytes, int32_t compressed_size, bool garbled = false, uint8_t modifier = 0,
              const std::string& password = "") {
        // Comes first, so that the header and settings fields filled in below are set on top of
        // the reset records.
        reset_run_records();
        fd = memfd_create("bits", 0);
        // An assertion that fails in here returns from open() only; the calling test goes on.
        if (!bytes.empty()) {
            ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }
        // Writing left the file offset at the end; without the rewind the stream would start at
        // the end of the file.
        lseek(fd, 0, SEEK_SET);
        archive_stream = stream_attach(fd, true, false, false, false);
        // Set apart from the number of bytes in the file, so that tests can make the entry shorter
        // or longer than its file, or give it a negative size.
        header.compressed_size = compressed_size;
        header.is_garbled = garbled;
        header.garble_modifier = modifier;
        settings.password = password;
        // Takes no arguments, so the header, the password and the stream have to be in place
        // before this call.
        ctx = entry_decode_context();
    }
    void TearDown() override {
        stream_close(archive_stream);
        // The stream is a global, and a later test must not find the closed one.
        archive_stream = nullptr;
    }
};

// The value of bits [from, from + n) of the stream, 0 past its end.
unsigned stream_bits(const Bytes& bytes, size_t from, int n) {
    // An independent model of the reader, built bit by bit. Bit 0 is the top bit of the first
    // byte: for A5 3C, from 4 and n 8, the bits are 0101 0011, giving 0x53. A width of 0 gives 0.
    unsigned v = 0;
    for (int i = 0; i < n; ++i) {
        size_t bit = from + static_cast<size_t>(i);
        unsigned b = bit / 8 < bytes.size() ? (bytes[bit / 8] >> (7 - bit % 8)) & 1u : 0u;
        v = (v << 1) | b;
    }
    return v;
}

// Reads random widths and compares value, buffer, counters and stream position with the model
// after each step, so a drift shows at the bit where it starts.
TEST_F(BitInput, ReadsEveryWidthMostSignificantFirstAndCountsBytesTaken) {
    std::mt19937 rng(3);
    Bytes data(300);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const int32_t size = 200;  // the rest of the file belongs to the next header
    open(data, size);
    // Cut to the entry's size, so the model gives zeros where the file really holds other bytes; a
    // reader running into the next header would be caught.
    Bytes visible(data.begin(), data.begin() + size);  // zeros beyond the entry
    bits_begin(ctx);
    size_t used = 0;
    EXPECT_EQ(ctx.bits.bit_buffer, stream_bits(visible, 0, 16));
    // Starting fills the 16-bit buffer, which takes two bytes before any bit has been asked for.
    EXPECT_EQ(ctx.compressed_left, size - 2);
    // Goes 64 bits beyond the entry, to cover the change to zeros and some reading after it.
    while (used < size * 8 + 64) {
        // Widths from 0 to 16, both ends included.
        int n = static_cast<int>(rng() % 17);
        unsigned expect = stream_bits(visible, used, n);
        ASSERT_EQ(get_bits(ctx, n), expect) << "at bit " << used << " width " << n;
        used += static_cast<size_t>(n);
        ASSERT_EQ(ctx.bits.bit_buffer, stream_bits(visible, used, 16));
        // Bytes needed to cover the bits used plus the 16 in the buffer, rounded up. With used at
        // 3 that is 26 / 8 = 3 bytes, leaving 24 - 3 - 16 = 5 bits pending.
        int64_t taken = static_cast<int64_t>((used + 16 + 7) / 8);
        ASSERT_EQ(ctx.compressed_left, std::max<int64_t>(0, size - taken));
        // Uses the unclamped count: zeros supplied past the end count as taken bytes here,
        // although compressed_left stops at 0.
        ASSERT_EQ(ctx.bits.pending_count, taken * 8 - static_cast<int64_t>(used) - 16);
        // Never more than the entry's bytes are read from the stream.
        ASSERT_EQ(stream_tell(archive_stream), std::min<int64_t>(taken, size));
    }
}

TEST_F(BitInput, ZeroWidthTakesNothingAndSixteenIsTheWholeBuffer) {
    open({0xA5, 0x3C, 0x81, 0x7E}, 4);
    bits_begin(ctx);
    EXPECT_EQ(get_bits(ctx, 0), 0u);
    EXPECT_EQ(ctx.compressed_left, 2);
    EXPECT_EQ(ctx.bits.bit_buffer, 0xA53C);
    fill_bits(ctx, 0);
    EXPECT_EQ(ctx.bits.bit_buffer, 0xA53C);
    EXPECT_EQ(get_bits(ctx, 16), 0xA53Cu);
    // The whole buffer was handed out, so the next two bytes replace it and the entry's four bytes
    // are used up.
    EXPECT_EQ(ctx.bits.bit_buffer, 0x817E);
    EXPECT_EQ(ctx.compressed_left, 0);
}

TEST_F(BitInput, OneByteEntryLeavesTheSecondByteZero) {
    open({0xC3, 0x99}, 1);
    bits_begin(ctx);
    EXPECT_EQ(ctx.compressed_left, 0);
    EXPECT_EQ(ctx.bits.bit_buffer, 0xC300);
    EXPECT_EQ(stream_tell(archive_stream), 1);  // the byte behind the entry is not read
}

TEST_F(BitInput, OneByteGarbledEntryUngarblesTheZeroToo) {
    open({0xC3, 0x99}, 1, true, 0x10, "ab");
    bits_begin(ctx);
    EXPECT_EQ(ctx.compressed_left, 0);
    // The key is the modifier plus the password character: 0x10 + 0x61 = 0x71, and C3 ^ 71 = B2.
    // The zero standing in for the second byte becomes 0x72, so the buffer holds B272.
    uint8_t first = static_cast<uint8_t>(0xC3 ^ (0x10 + 'a'));
    uint8_t second = static_cast<uint8_t>(0x00 ^ (0x10 + 'b'));
    EXPECT_EQ(ctx.bits.bit_buffer, first << 8 | second);
    EXPECT_EQ(ctx.cursor, 0u);  // two keys used, the password starts again
}

TEST_F(BitInput, EndOfFileGivesOnesBeforeTheCompressedSizeRunsOut) {
    open({0x12}, 4);
    bits_begin(ctx);
    // The file ends after one byte but the size says four, so the missing second byte reads as FF.
    // It still counts against the size.
    EXPECT_EQ(ctx.bits.bit_buffer, 0x12FF);
    EXPECT_EQ(get_bits(ctx, 16), 0x12FFu);
    EXPECT_EQ(ctx.bits.bit_buffer, 0xFFFF);  // bytes 3 and 4: still inside the size, end of file
    EXPECT_EQ(ctx.compressed_left, 0);
    EXPECT_EQ(get_bits(ctx, 16), 0xFFFFu);
    EXPECT_EQ(ctx.bits.bit_buffer, 0x0000);  // bytes 5 and 6 lie past the size
}

TEST_F(BitInput, NegativeCompressedSizeGivesZerosWithoutReading) {
    open({0x12, 0x34}, -5);
    bits_begin(ctx);
    EXPECT_EQ(ctx.bits.bit_buffer, 0);
    // The negative size ends up as 0, the same state as a used-up entry.
    EXPECT_EQ(ctx.compressed_left, 0);
    EXPECT_EQ(stream_tell(archive_stream), 0);
}

struct GarbleRow {
    std::string password;
    uint8_t modifier;
};

TEST_F(BitInput, UngarblingRepeatsThePasswordFromItsFirstCharacter) {
    // The sum of modifier and character is cut to eight bits: 0xFF + 'a' gives 0x60.
    const GarbleRow rows[] = {{"x", 0}, {"x", 0xF0}, {"Secret", 7}, {"ab", 0xFF}};
    for (const GarbleRow& row : rows) {
        // The entry is empty because the bytes are ungarbled in memory; the call is needed for the
        // password and modifier in the context.
        open({}, 0, true, row.modifier, row.password);
        Bytes plain(40);
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 37);
        // Two entries in a row start their key sequence at the same place.
        for (int entry = 0; entry < 2; ++entry) {
            ctx.cursor = 0;
            Bytes scrambled = plain;
            for (size_t i = 0; i < scrambled.size(); ++i)
                scrambled[i] ^= static_cast<uint8_t>(row.modifier + row.password[i % row.password.size()]);
            // The first 17 bytes go through the buffer form and the rest one at a time, so the
            // cursor must carry over: with Secret, 17 % 6 = 5 makes byte 17 use the last
            // character.
            ungarble_buffer(ctx, scrambled.data(), 17);
            for (size_t i = 17; i < scrambled.size(); ++i) scrambled[i] = ungarble_byte(ctx, scrambled[i]);
            EXPECT_EQ(scrambled, plain) << row.password;
            EXPECT_EQ(ctx.cursor, plain.size() % row.password.size());
        }
        // The next row attaches a new stream, so this one is closed here and not left to TearDown.
        stream_close(archive_stream);
        archive_stream = nullptr;
    }
}

TEST_F(BitInput, OneCharacterPasswordUsesOneKey) {
    open({}, 0, true, 0x21, "Q");
    // Ungarbling a zero byte returns the key itself, 0x21 + 0x51 = 0x72, the same on each call.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ungarble_byte(ctx, 0), static_cast<uint8_t>(0x21 + 'Q'));
    EXPECT_EQ(ctx.cursor, 0u);
}

}  // namespace
