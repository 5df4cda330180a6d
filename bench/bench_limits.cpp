// What the stream's limits cost method 1 against deflate, measured on the
// benchmark corpora (each encoded whole, as one segment).
//
// window_limit: method 1 with matches reaching back 16384, 20480, 26624
// (the window) and 32767 bytes (deflate's reach; that output does not
// decode, it only shows the slope), beside zlib -9 with 16 KB and 32 KB
// windows:
//   reach_<bytes>_vs_z9   our size / zlib -9's (32 KB window)
//   z9_16k_vs_z9          zlib -9 with a 16 KB window / with 32 KB
//   z9_26k_est_vs_z9      zlib -9 at 26624 bytes, interpolated in log2 of the window
//
// alphabet_cost: the tokens that method 1 writes (window 26624), priced in
// chunks of 16384 tokens by each chunk's own Huffman codes, once in our
// alphabets and once in deflate's (29 length codes with extra bits, 30
// distance codes, two per power of two, with extra bits); block headers
// left out:
//   distance_bits_ours, distance_bits_deflate   bits per match: code + extra bits
//   length_literal_bits_ours, _deflate          bits per token of the literal/length code (+ length extra bits)
//   deflate_codes_gain_percent                  what deflate's codes would save, in % of our output
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <vector>

#include "corpus.h"
#include "pack/encoder.h"
#include "pack/encoder_internal.h"

namespace {

// Method 1 over the whole of data with matches reaching back `reach` bytes;
// the written tokens go to `tokens` when given.
size_t method1_size(const Bytes& data, uint32_t reach, std::vector<uint32_t>* tokens) {
    SegmentEncoderPtr e = make_segment_encoder(1);
    e->reach = reach;
    e->written = tokens;
    BitStream out;
    BitWriter w = open_bits(out);
    encode_optimal(*e, data.data(), 0, static_cast<uint32_t>(data.size()), w);
    close_bits(w);
    return out.bytes.size();
}

size_t zlib9_size(const Bytes& data, int window_bits) {
    z_stream s{};
    deflateInit2(&s, 9, Z_DEFLATED, -window_bits, 9, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&s, static_cast<uLong>(data.size())));
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    size_t n = s.total_out;
    deflateEnd(&s);
    return n;
}

void window_limit(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Bytes& data = corpus(which);
    const uint32_t reaches[] = {16384, 20480, 26624, 32767};
    size_t ours[4] = {};
    size_t z15 = 0, z14 = 0;
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k) ours[k] = method1_size(data, reaches[k], nullptr);
        z15 = zlib9_size(data, 15);
        z14 = zlib9_size(data, 14);
    }
    state.SetLabel(corpus_name(which));
    double z9 = static_cast<double>(z15);
    for (int k = 0; k < 4; ++k)
        state.counters["reach_" + std::to_string(reaches[k]) + "_vs_z9"] = static_cast<double>(ours[k]) / z9;
    double r14 = static_cast<double>(z14) / z9;
    state.counters["z9_16k_vs_z9"] = r14;
    state.counters["z9_26k_est_vs_z9"] = std::pow(r14, 1.0 - std::log2(26624.0 / 16384.0));
}

// Deflate's code and extra bits of a distance (1 to 32768) and a length.
unsigned deflate_distance_code(unsigned distance, unsigned* extra) {
    if (distance <= 4) {
        *extra = 0;
        return distance - 1;
    }
    unsigned d = distance - 1;
    unsigned e = 31u - static_cast<unsigned>(__builtin_clz(d)) - 1u;
    *extra = e;
    return 2 * e + 2 + ((d >> e) & 1u);
}
unsigned deflate_length_code(unsigned length, unsigned* extra) {
    if (length <= 10) {
        *extra = 0;
        return 257 + length - 3;
    }
    unsigned l = length - 3;
    unsigned e = 31u - static_cast<unsigned>(__builtin_clz(l)) - 2u;
    *extra = e;
    return 257 + 4 * e + 4 + ((l >> e) & 3u);
}

// Bits of the symbols under their own Huffman code of at most max_bits.
uint64_t coded_bits(const std::vector<uint32_t>& freq, int max_bits) {
    std::vector<uint8_t> len(freq.size());
    limited_code_lengths(freq.data(), static_cast<int>(freq.size()), max_bits, len.data());
    uint64_t bits = 0;
    for (size_t s = 0; s < freq.size(); ++s) bits += uint64_t{freq[s]} * len[s];
    return bits;
}

void alphabet_cost(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Bytes& data = corpus(which);
    std::vector<uint32_t> tokens;
    size_t size = 0;
    for (auto _ : state) {
        tokens.clear();
        size = method1_size(data, window_size, &tokens);
    }
    constexpr size_t chunk = 16384;
    uint64_t ours_lit = 0, ours_dist = 0, def_lit = 0, def_dist = 0, matches = 0;
    for (size_t at = 0; at < tokens.size(); at += chunk) {
        std::vector<uint32_t> lit(literal_count), dist(distance_count), dlit(286), ddist(30);
        for (size_t i = at; i < std::min(tokens.size(), at + chunk); ++i) {
            unsigned s = token_symbol(tokens[i]);
            ++lit[s];
            if (s < 256) {
                ++dlit[s];
                continue;
            }
            ++matches;
            unsigned value = token_distance(tokens[i]);
            unsigned j = distance_symbol(value);
            ++dist[j];
            ours_dist += distance_extra_bits(j);
            unsigned extra = 0;
            ++ddist[deflate_distance_code(value + 1, &extra)];
            def_dist += extra;
            ++dlit[deflate_length_code(token_length(tokens[i]), &extra)];
            def_lit += extra;
        }
        ours_lit += coded_bits(lit, 16);
        ours_dist += coded_bits(dist, 16);
        def_lit += coded_bits(dlit, 15);
        def_dist += coded_bits(ddist, 15);
    }
    state.SetLabel(corpus_name(which));
    double m = static_cast<double>(matches), t = static_cast<double>(tokens.size());
    state.counters["distance_bits_ours"] = static_cast<double>(ours_dist) / m;
    state.counters["distance_bits_deflate"] = static_cast<double>(def_dist) / m;
    state.counters["length_literal_bits_ours"] = static_cast<double>(ours_lit) / t;
    state.counters["length_literal_bits_deflate"] = static_cast<double>(def_lit) / t;
    double gain = static_cast<double>(ours_lit + ours_dist) - static_cast<double>(def_lit + def_dist);
    state.counters["deflate_codes_gain_percent"] = 100.0 * gain / 8.0 / static_cast<double>(size);
}

BENCHMARK(window_limit)->Arg(0)->Arg(1)->ArgName("corpus")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(alphabet_cost)->Arg(0)->Arg(1)->ArgName("corpus")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
