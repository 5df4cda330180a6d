// Encoded streams through the module's decoder: edge inputs of every
// method, entries encoded in segments (each with the bytes before it as its
// dictionary) and joined bit for bit, and bits that depend only on the
// bytes, the method and the segment boundaries.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "format/methods.h"
#include "pack/encoder.h"
#include "pack/encoder_internal.h"
#include "pack/packer.h"
#include "unit/decode/decoder_fixture.h"
#include "unit/pack/encoder_samples.h"

namespace {

// Runs a stream through the module's decoder and hands back what it wrote. The byte count must be
// the bit count rounded up, so 9 bits take 2 bytes. The trailing "next" gives the decoder
// something to overrun into, and compressed_left must come out as 0. The checks are EXPECTs, so
// the output is returned even after one fails and the caller's comparison still runs.
Bytes decode(const BitStream& s, size_t original_size, int method) {
    EXPECT_EQ(s.bytes.size(), (s.bit_count + 7) / 8);
    EntryCase c;
    c.method = method;
    c.data = s.bytes;
    c.original_size = static_cast<uint32_t>(original_size);
    c.trail = to_bytes("next");
    EntryResult r = run_entry(c);
    EXPECT_EQ(r.messages, "");
    EXPECT_EQ(r.compressed_left, 0);
    return r.output;
}

// The bit counts are compared as well as the bytes, since streams of 9 and 10 bits can fill the
// same two bytes once the last one is padded with zeros.
bool same_bits(const BitStream& a, const BitStream& b) { return a.bit_count == b.bit_count && a.bytes == b.bytes; }

struct Edge {
    const char* name;
    Bytes data;
};

// Some entries are pushed first and then lengthened through e.back(), so each such extension has
// to stay directly behind its own push_back.
std::vector<Edge> edge_inputs() {
    std::vector<Edge> e;
    e.push_back({"empty", {}});
    e.push_back({"one byte", {0x7F}});
    e.push_back({"three bytes", to_bytes("abc")});
    e.push_back({"four equal bytes", Bytes(4, 'q')});
    e.push_back({"a run longer than the window", Bytes(100000, 0)});
    e.push_back({"a two-byte pattern past the window", Bytes()});
    for (int i = 0; i < 30000; ++i) e.back().data.insert(e.back().data.end(), {'a', 'b'});
    e.push_back({"incompressible", noise_bytes(70000, 8)});
    Bytes period = noise_bytes(26624, 9);
    // Every byte of the second copy has its twin exactly 26624 bytes back, the furthest distance a
    // match can have here. The next input uses a period of 26625, which puts the twin one byte out
    // of reach.
    e.push_back({"repeat exactly a window back", period});
    e.back().data.insert(e.back().data.end(), period.begin(), period.end());
    Bytes longer = noise_bytes(26625, 10);
    e.push_back({"repeat a byte beyond the window", longer});
    e.back().data.insert(e.back().data.end(), longer.begin(), longer.end());
    e.push_back({"runs of Fibonacci-counted lengths", fibonacci_runs(11)});
    return e;
}

TEST(EncodedStreams, EdgeInputsDecodeExactlyAndDeterministically) {
    for (const Edge& edge : edge_inputs()) {
        for (int method = 1; method <= 3; ++method) {
            // All the inputs are under 120000 bytes and fit in one segment of the default size. At
            // 7000 they are cut: the run of 100000 bytes becomes 15 segments, so matches must also
            // work across joins.
            for (size_t segment : {default_segment_size, size_t{7000}}) {
                BitStream s = encode_segmented(edge.data.data(), edge.data.size(), method, segment);
                EXPECT_TRUE(decode(s, edge.data.size(), method) == edge.data)
                    << edge.name << ", method " << method << ", segment " << segment;
                // A second encoding of the same input catches bits that hang on leftover state or
                // uninitialised memory, which a decoding check alone would let through.
                BitStream again = encode_segmented(edge.data.data(), edge.data.size(), method, segment);
                EXPECT_TRUE(same_bits(s, again)) << edge.name << ", method " << method;
            }
        }
    }
}

TEST(EncodedStreams, ABlockWithCodesOfSixteenBitsDecodes) {
    std::vector<uint32_t> tokens = fibonacci_literals(13);
    // A literal token is the byte value itself, so narrowing the tokens to bytes gives the text
    // the block must decode to.
    Bytes expected(tokens.begin(), tokens.end());
    EXPECT_TRUE(decode(one_block(tokens), expected.size(), 1) == expected);
}

TEST(EncodedStreams, SegmentsOnThreadsJoinToTheSerialForm) {
    Bytes data = mixed_sample(400000, 12);
    constexpr size_t segment = 60000;
    for (int method = 1; method <= 3; ++method) {
        // Rounded up so that the short tail counts: 400000 bytes in segments of 60000 make 7, the
        // last one 40000 bytes long.
        size_t count = (data.size() + segment - 1) / segment;
        // Sized before the threads start and never resized while they run. Each thread writes only
        // its own elements, so no lock is needed.
        std::vector<BitStream> parts(count);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                SegmentEncoderPtr encoder = make_segment_encoder(method);
                // The threads take every fourth segment: thread 0 encodes 0 and 4, thread 2
                // encodes 2 and 6, thread 3 only 3. Each has its own encoder, reused from one
                // segment to the next.
                for (size_t k = t; k < count; k += 4) {
                    size_t at = k * segment;
                    // The dictionary is limited to the bytes that really precede the segment, so
                    // segment 0 gets none. The length is limited to what is left of the data.
                    encode_segment(*encoder, data.data() + at, std::min(at, segment_priming),
                                   std::min(segment, data.size() - at), parts[k]);
                }
            });
        for (std::thread& t : threads) t.join();
        BitStream joined;
        // Joining waits until all threads are done and goes by index, because the order of the
        // parts is the order of the bytes in the entry.
        for (const BitStream& p : parts) append_bits(joined, p);
        EXPECT_TRUE(same_bits(joined, encode_segmented(data.data(), data.size(), method, segment))) << method;
        EXPECT_TRUE(decode(joined, data.size(), method) == data) << method;
    }
}

TEST(EncodedStreams, JoinedSegmentsDecodeAsOneEntry) {
    Bytes data = mixed_sample(120000, 1);
    for (int method = 1; method <= 3; ++method) {
        // The sizes include one byte less than the window and the window itself, where a segment's
        // dictionary just fails to cover or just covers it, and the whole input as a single
        // segment.
        for (size_t segment : {size_t{1000}, size_t{26623}, size_t{26624}, size_t{40001}, data.size()}) {
            BitStream joined = encode_segmented(data.data(), data.size(), method, segment);
            EXPECT_TRUE(decode(joined, data.size(), method) == data) << "method " << method << ", segment " << segment;
        }
    }
    // Segments of a byte or two: every segment a block of its own.
    Bytes small = mixed_sample(300, 2);
    for (size_t segment : {size_t{1}, size_t{2}, size_t{3}}) {
        BitStream joined = encode_segmented(small.data(), small.size(), 3, segment);
        EXPECT_TRUE(decode(joined, small.size(), 3) == small) << "segment " << segment;
    }
}

TEST(EncodedStreams, JoiningIsBitExactAtAnyBitOffset) {
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        std::vector<BitStream> parts(1 + rng() % 4);
        std::vector<int> bits;
        for (BitStream& p : parts) {
            // A count of 0 can come up too, so empty parts are joined at the start, in the middle
            // and at the end.
            p.bit_count = rng() % 300;  // past several 64-bit words
            p.bytes.assign(static_cast<size_t>((p.bit_count + 7) / 8), 0);
            for (uint64_t i = 0; i < p.bit_count; ++i) {
                int bit = static_cast<int>(rng() & 1);
                bits.push_back(bit);
                // Bits fill each byte from the top down: bit 0 is 0x80 of byte 0, and bit 9 is
                // 0x40 of byte 1.
                if (bit) p.bytes[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80u >> (i % 8));
            }
        }
        BitStream all;
        for (const BitStream& p : parts) append_bits(all, p);
        ASSERT_EQ(all.bit_count, bits.size());
        ASSERT_EQ(all.bytes.size(), (bits.size() + 7) / 8);
        for (size_t i = 0; i < bits.size(); ++i)
            ASSERT_EQ((all.bytes[i / 8] >> (7 - i % 8)) & 1, bits[i]) << "round " << round << " bit " << i;
        // With 13 bits the last byte holds 5, and the mask (1 << 3) - 1 = 7 picks the 3 unused
        // ones, which must be zero. The condition skips full last bytes, which have no padding,
        // and keeps back() off an empty vector when all parts are empty.
        if (bits.size() % 8) {
            EXPECT_EQ(all.bytes.back() & ((1u << (8 - bits.size() % 8)) - 1u), 0u) << "padding";
        }
    }
}

TEST(EncodedStreams, SegmentsEncodedInAnyOrderJoinByHand) {
    Bytes data = mixed_sample(90000, 4);
    // Uneven cuts giving segments of 17000, 33000, 1 and 39999 bytes.
    const size_t cut[] = {0, 17000, 50000, 50001, data.size()};
    for (int method = 1; method <= 3; ++method) {
        SegmentEncoderPtr encoder = make_segment_encoder(method);
        BitStream joined;
        bool odd_end = false;
        // The segments in reverse order, each by the same encoder, the way
        // threads would take them in any order.
        std::vector<BitStream> parts(std::size(cut) - 1);
        for (size_t k = parts.size(); k-- > 0;) {
            // All the bytes before the cut are offered as the dictionary, up to 50001 of them,
            // which is more than the encoder uses.
            encode_segment(*encoder, data.data() + cut[k], cut[k], cut[k + 1] - cut[k], parts[k]);
            odd_end = odd_end || parts[k].bit_count % 8 != 0;
        }
        for (const BitStream& p : parts) append_bits(joined, p);
        // Guards the test itself: if every part ended on a byte boundary, joining would be plain
        // concatenation and prove nothing about shifting.
        EXPECT_TRUE(odd_end) << "some segment ends inside a byte, so joining shifts bits";
        EXPECT_TRUE(decode(joined, data.size(), method) == data) << "method " << method;
        // One segment alone, by a fresh encoder, gives the same bits.
        BitStream alone;
        // This is the one-byte segment at 50000. The shared encoder had already done the last
        // segment when it encoded this one, so equal bits show that nothing carries over.
        encode_segment(*make_segment_encoder(method), data.data() + cut[2], cut[2], cut[3] - cut[2], alone);
        EXPECT_TRUE(same_bits(alone, parts[2])) << "method " << method;
    }
}

TEST(EncodedStreams, OutputDependsOnlyOnTheBytesTheMethodAndTheBoundaries) {
    Bytes data = mixed_sample(70000, 5);
    for (int method = 1; method <= 3; ++method) {
        BitStream first = encode_segmented(data.data(), data.size(), method, 30000);
        // The same bytes elsewhere in memory, after a different past.
        Bytes elsewhere = mixed_sample(5000, 6);
        elsewhere.insert(elsewhere.end(), data.begin(), data.end());
        // The 5000 foreign bytes in front of the pointer must not serve as a dictionary, as the
        // first segment of an entry has none.
        BitStream second = encode_segmented(elsewhere.data() + 5000, data.size(), method, 30000);
        EXPECT_TRUE(same_bits(first, second)) << "method " << method;
        // Other boundaries, other bits, the same bytes.
        BitStream other = encode_segmented(data.data(), data.size(), method, 20000);
        // Shows that the boundaries really do shape the bits, so the equality above is not true of
        // just any two encodings.
        EXPECT_FALSE(same_bits(first, other)) << "method " << method;
        EXPECT_TRUE(decode(other, data.size(), method) == data) << "method " << method;
        // encode_method is the serial form with its default segments.
        EXPECT_TRUE(encode_method(data.data(), data.size(), method) ==
                    encode_segmented(data.data(), data.size(), method, default_segment_size).bytes);
    }
}

TEST(EncodedStreams, SegmentsGetSmallerTowardsTheEndOfALargeEntry) {
    constexpr uint64_t K = 1024, M = K * K;
    struct Case {
        uint64_t left, entry;
        size_t size;
    } cases[] = {
        {0, 0, 0}, {1, 1, 1}, {100000, 100000, 100000}, {8 * M, 8 * M, 2 * M}, {3 * M, 32 * M - 1, 2 * M},
        {32 * M, 32 * M, 2 * M}, {32 * M - 1, 100 * M, 2 * M - 1}, {16 * 1500 * K + 15, 100 * M, 1500 * K},
        {16 * M, 100 * M, M}, {M + 1, 100 * M, M}, {500 * K, 100 * M, 500 * K}, {999 * M, 1000 * M, 2 * M},
    };
    // As the cases show, an entry under 32 MB gets 2 MB segments until less is left. From 32 MB
    // on, the size is a sixteenth of what is left, rounded down and kept between 1 MB and 2 MB: 32
    // MB - 1 left gives 2 MB - 1, and 16 MB left gives 1 MB. It never exceeds what is left, so 500
    // KB stays 500 KB.
    for (const Case& c : cases) EXPECT_EQ(next_segment_size(c.left, c.entry), c.size) << c.left << " of " << c.entry;
    // A cut of 100 MB: never growing, and its last sixteen segments no
    // larger than the least size, so that the threads end together.
    std::vector<size_t> cut;
    // The step reads cut.back(), which is there because the body pushes a size before each step.
    for (uint64_t at = 0, size = 100 * M; at < size; at += cut.back())
        cut.push_back(next_segment_size(size - at, size));
    // Ascending when read backwards means never growing when read forwards.
    EXPECT_TRUE(std::is_sorted(cut.rbegin(), cut.rend()));
    // An ASSERT, since end() - 16 below would be out of range for a shorter cut.
    ASSERT_GT(cut.size(), 16u);
    EXPECT_EQ(cut.front(), default_segment_size);
    EXPECT_TRUE(std::all_of(cut.end() - 16, cut.end(), [](size_t s) { return s <= least_segment_size; }));

    // encode_method is the serial form of that cut.
    Bytes part = mixed_sample(M, 14);
    Bytes data;
    for (unsigned copy = 0; data.size() < tapered_entry_size + 3 * M / 2; ++copy) {
        // A different byte ahead of each copy keeps the data from being one block repeated
        // exactly.
        data.push_back(static_cast<uint8_t>(copy));
        data.insert(data.end(), part.begin(), part.end());
    }
    BitStream joined;
    SegmentEncoderPtr encoder = make_segment_encoder(3);
    size_t segments = 0;
    for (size_t at = 0, step = 0; at < data.size(); at += step, ++segments) {
        step = next_segment_size(data.size() - at, data.size());
        // encode_segment adds to the bits already in its output, so writing every segment straight
        // into the same stream in order replaces the separate joining step.
        encode_segment(*encoder, data.data() + at, std::min(at, segment_priming), step, joined);
    }
    // Segments of the default size throughout would number at most this many, so a larger count
    // proves that the entry was long enough for the sizes to shrink.
    EXPECT_GT(segments, data.size() / default_segment_size + 1);
    EXPECT_TRUE(encode_method(data.data(), data.size(), 3) == joined.bytes);
    EXPECT_TRUE(decode(joined, data.size(), 3) == data);
}

TEST(EncodedStreams, TheDictionaryIsTheWindowBeforeTheSegment) {
    Bytes noise = noise_bytes(20000, 7);
    // Bytes, then the same bytes again: the second copy as a segment.
    Bytes data(40000, 0x55);
    data.insert(data.end(), noise.begin(), noise.end());
    data.insert(data.end(), noise.begin(), noise.end());
    // The second copy starts at 40000 + 20000, and its twin lies 20000 bytes back, inside the
    // 26624-byte window.
    const uint8_t* second = data.data() + 60000;
    for (int method = 1; method <= 3; ++method) {
        SegmentEncoderPtr encoder = make_segment_encoder(method);
        BitStream primed, unprimed, overprimed;
        encode_segment(*encoder, second, segment_priming, noise.size(), primed);
        encode_segment(*encoder, second, 0, noise.size(), unprimed);
        encode_segment(*encoder, second, 60000, noise.size(), overprimed);
        EXPECT_LT(primed.bytes.size(), 500u) << "the repeat in the dictionary is found, method " << method;
        EXPECT_GT(unprimed.bytes.size(), noise.size()) << "without a dictionary there is nothing to find";
        EXPECT_TRUE(same_bits(primed, overprimed)) << "only the last " << segment_priming << " bytes count";
        // The primed segment decodes after its dictionary.
        BitStream whole = encode_segmented(data.data(), 60000, method, 60000);
        append_bits(whole, primed);
        EXPECT_TRUE(decode(whole, data.size(), method) == data) << "method " << method;
    }
    // A repeat that starts a segment and reaches exactly the window's length
    // back costs what a nearer one does: the segment's dictionary is the
    // whole window, so its first byte is already part of the match.
    Bytes noise_run = noise_bytes(26624, 8);
    // Lays out 40000 filler bytes, then the first bytes of the noise up to the distance, then its
    // first 20000 again as the segment. The distance must lie between 20000 and 26624, or the
    // copies would not match or noise_run would be read past its end.
    auto repeat_segment = [&](size_t distance, int method) {
        Bytes d(40000 + distance + 20000, 0x55);
        for (size_t i = 0; i < distance; ++i) d[40000 + i] = noise_run[i];
        for (size_t i = 0; i < 20000; ++i) d[40000 + distance + i] = noise_run[i];
        SegmentEncoderPtr encoder = make_segment_encoder(method);
        BitStream out;
        encode_segment(*encoder, d.data() + 40000 + distance, segment_priming, 20000, out);
        return out;
    };
    for (int method = 1; method <= 3; ++method) {
        BitStream far = repeat_segment(26624, method), near = repeat_segment(26000, method);
        EXPECT_LT(far.bytes.size(), 500u) << "method " << method;
        // Had the dictionary been a byte short, the first byte at distance 26624 would have no
        // match and the far stream would cost more bits than the near one.
        EXPECT_EQ(far.bit_count, near.bit_count) << "method " << method;
    }
}

// A method outside the format's table is never encoded as another one: no
// encoder is made for it and the packer refuses it before writing anything.
TEST(EncodedStreams, OnlyTheTablesCompressedMethodsHaveAnEncoder) {
    // Runs from one below the table to one past its end, so both outer edges are tried along with
    // every method inside.
    for (int method = -1; method <= method_count; ++method) {
        SCOPED_TRACE(method);
        if (method_compressed(method)) EXPECT_NE(make_segment_encoder(method), nullptr);
        else EXPECT_THROW(make_segment_encoder(method), std::invalid_argument);
    }
    PackOptions options;
    options.output = "never-written.obz";
    options.no_stub = true;
    // The first number past the table. write_archive reports the refusal as its returned text, not
    // by throwing as make_segment_encoder does.
    options.method = method_count;
    EXPECT_EQ(write_archive(options, {}), "unknown method " + std::to_string(method_count));
    // A nonzero result means the file does not exist. The name is relative, so a file so named
    // already in the working directory would fail this check.
    EXPECT_NE(access(options.output.c_str(), F_OK), 0);
}

}  // namespace
