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
// alphabet_cost: the tokens and blocks that method 1 writes (window 26624),
// each block priced by its own Huffman codes, once in our alphabets and once
// in deflate's (29 length codes with extra bits, 30 distance codes, two per
// power of two, with extra bits); block headers apart:
//   blocks, header_percent         our blocks, and their headers' share of our output
//   distance_extra_percent         the share of our distances' extra bits
//   distance_bits_ours, distance_bits_deflate   bits per match: code + extra bits
//   length_literal_bits_ours, _deflate          bits per token of the literal/length code (+ length extra bits)
//   deflate_codes_gain_percent     what deflate's codes would save, in % of our output
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "corpus.h"
#include "pack/encoder.h"
#include "pack/encoder_internal.h"

namespace {

// Method 1 over the whole of data with matches reaching back `reach` bytes;
// the written tokens and blocks go to `trace` when given. Returns the bits.
uint64_t method1_bits(const Bytes& data, uint32_t reach, SegmentEncoder::Trace* trace) {
    SegmentEncoderPtr e = make_segment_encoder(1);
    e->reach = reach;
    e->written = trace;
    BitStream out;
    BitWriter w = open_bits(out);
    encode_optimal(*e, data.data(), 0, static_cast<uint32_t>(data.size()), w);
    close_bits(w);
    return out.bit_count;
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
        for (int k = 0; k < 4; ++k) ours[k] = (method1_bits(data, reaches[k], nullptr) + 7) / 8;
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

// The distance extra bits of the tokens.
uint64_t distance_extra_total(const std::vector<uint32_t>& tokens) {
    uint64_t bits = 0;
    for (uint32_t t : tokens)
        if (token_symbol(t) >= 256) bits += distance_extra_bits(distance_symbol(token_distance(t)));
    return bits;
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
    SegmentEncoder::Trace trace;
    uint64_t total = 0;
    for (auto _ : state) {
        trace = {};
        total = method1_bits(data, window_size, &trace);
    }
    const std::vector<uint32_t>& tokens = trace.tokens;
    uint64_t ours_lit = 0, ours_dist = 0, def_lit = 0, def_dist = 0, matches = 0;
    size_t at = 0;
    for (size_t end : trace.block_ends) {
        std::vector<uint32_t> lit(literal_count), dist(distance_count), dlit(286), ddist(30);
        for (size_t i = at; i < end; ++i) {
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
        // A block's only symbol takes no bits.
        auto ours = [](const std::vector<uint32_t>& freq) -> uint64_t {
            auto used = std::count_if(freq.begin(), freq.end(), [](uint32_t f) { return f != 0; });
            return used > 1 ? coded_bits(freq, 16) : 0;
        };
        ours_lit += ours(lit);
        ours_dist += ours(dist);
        def_lit += coded_bits(dlit, 15);
        def_dist += coded_bits(ddist, 15);
        at = end;
    }
    state.SetLabel(corpus_name(which));
    double m = static_cast<double>(matches), t = static_cast<double>(tokens.size());
    double all = static_cast<double>(total);
    state.counters["blocks"] = static_cast<double>(trace.block_ends.size());
    state.counters["header_percent"] = 100.0 * (all - static_cast<double>(ours_lit + ours_dist)) / all;
    state.counters["distance_extra_percent"] = 100.0 * static_cast<double>(distance_extra_total(tokens)) / all;
    state.counters["distance_bits_ours"] = static_cast<double>(ours_dist) / m;
    state.counters["distance_bits_deflate"] = static_cast<double>(def_dist) / m;
    state.counters["length_literal_bits_ours"] = static_cast<double>(ours_lit) / t;
    state.counters["length_literal_bits_deflate"] = static_cast<double>(def_lit) / t;
    double gain = static_cast<double>(ours_lit + ours_dist) - static_cast<double>(def_lit + def_dist);
    state.counters["deflate_codes_gain_percent"] = 100.0 * gain / all;
}

BENCHMARK(window_limit)->Arg(0)->Arg(1)->ArgName("corpus")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(alphabet_cost)->Arg(0)->Arg(1)->ArgName("corpus")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
