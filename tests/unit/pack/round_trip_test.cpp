// The encoder and the decoder in-process: every method and password gives
// the original back.
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "format/garble.h"
#include "pack/encoder.h"
#include "unit/decode/decoder_fixture.h"

namespace {

// Packs samples in memory with encode_method and hands the result to run_entry, which must give
// back the original bytes with no compressed input left over. corpus() supplies the plain samples
// for the three packing methods. The garbled test makes its own text, adds the stored method 0,
// and garbles after packing, so decoding has to undo the two steps in reverse order. Empty input
// is checked on its own.
Bytes module_bytes() {
    std::ifstream in(DOZADAV_EXE, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Sample {
    std::string name;
    Bytes data;
};

std::vector<Sample> corpus() {
    std::vector<Sample> s;
    // Matches reach back at most 26624 bytes, so these sizes stop one short of that distance, on
    // it and one past it; 53248 is twice 26624, followed again by one more.
    for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{26623}, size_t{26624}, size_t{26625}, size_t{53248},
                     size_t{53249}})
        s.push_back({"text " + std::to_string(n), text_corpus(n, static_cast<unsigned>(n))});
    s.push_back({"zeros 26624", Bytes(26624, 0)});
    s.push_back({"zeros 300000", Bytes(300000, 0)});
    s.push_back({"noise 26625", noise_bytes(26625, 1)});
    s.push_back({"noise 70000", noise_bytes(70000, 2)});
    Bytes m = module_bytes();
    // The minimum only ever shortens: a smaller binary keeps its size instead of being padded with
    // zeros.
    m.resize(std::min<size_t>(m.size(), 1500000));
    s.push_back({"module binary", m});
    // Short repeats, long runs and far matches mixed: every distance class.
    Bytes mixed = text_corpus(200000, 7);
    Bytes far = noise_bytes(4000, 3);
    // Copies of the same noise start 26000 bytes apart, just inside the 26624-byte reach, so each
    // can be matched against the one before it.
    for (size_t at = 30000; at + far.size() < mixed.size(); at += 26000) std::copy(far.begin(), far.end(), mixed.begin() + static_cast<std::ptrdiff_t>(at));
    // The last run starts at 199000 and ends at 199700, inside the 200000 bytes; the loop tests
    // only the start, so a new size or step must keep that true.
    for (size_t at = 1000; at < mixed.size(); at += 9000) std::fill_n(mixed.begin() + static_cast<std::ptrdiff_t>(at), 700, 'x');
    s.push_back({"mixed", mixed});
    s.push_back({"several MB of text", text_corpus(3u << 20, 11)});
    return s;
}

TEST(RoundTrip, EveryMethodDecodesToTheOriginal) {
    for (const Sample& sample : corpus()) {
        for (int method = 1; method <= 3; ++method) {
            Bytes packed = encode_method(sample.data.data(), sample.data.size(), method);
            EntryCase c;
            c.method = method;
            c.data = packed;
            c.original_size = static_cast<uint32_t>(sample.data.size());
            c.trail = to_bytes("next");
            EntryResult r = run_entry(c);
            EXPECT_TRUE(r.output == sample.data) << sample.name << ", method " << method;
            EXPECT_EQ(r.compressed_left, 0) << sample.name << ", method " << method;
            // The position must stop at the end of the packed data, with the trailing "next"
            // unread.
            EXPECT_EQ(r.stream_pos, static_cast<int64_t>(packed.size())) << sample.name;
            EXPECT_EQ(r.messages, "") << sample.name;
            EXPECT_EQ(r.crc, crc32_of(sample.data.data(), sample.data.size()));
        }
    }
}

TEST(RoundTrip, GarbledEntriesDecodeWithTheirPassword) {
    Bytes data = text_corpus(100000, 3);
    for (const char* password : {"x", "Secret", "a much longer password than usual"}) {
        for (int method = 0; method <= 3; ++method) {
            // garble_data works in place, so even method 0 takes a copy and data stays intact for
            // the comparison.
            Bytes packed = method ? encode_method(data.data(), data.size(), method) : data;
            // Gives each method its own modifier: 5, 66, 127 and 188.
            uint8_t modifier = static_cast<uint8_t>(method * 61 + 5);
            garble_data(packed.data(), packed.size(), modifier, password);
            EntryCase c;
            c.method = method;
            c.data = packed;
            c.original_size = static_cast<uint32_t>(data.size());
            c.garbled = true;
            c.modifier = modifier;
            c.password = password;
            EntryResult r = run_entry(c);
            EXPECT_TRUE(r.output == data) << password << ", method " << method;
            EXPECT_EQ(r.compressed_left, 0);
        }
    }
}

TEST(RoundTrip, EmptyInputEncodesToNothing) {
    EXPECT_TRUE(encode_method(nullptr, 0, 1).empty());
    EntryCase c;
    c.method = 1;
    EntryResult r = run_entry(c);
    EXPECT_TRUE(r.output.empty());
    EXPECT_EQ(r.crc, 0u);
    EXPECT_EQ(r.compressed_left, 0);
}

}  // namespace
