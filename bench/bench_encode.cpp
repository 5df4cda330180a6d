// The encoder's speed and output size against zlib levels 6 and 9 on the
// same content.
#include <benchmark/benchmark.h>

#include <string>

#include "corpus.h"
#include "pack/encoder.h"

namespace {

// The encoder by method (1..3) or zlib by level (-6, -9): MB/s of input and
// the output size per input byte; size_vs_zlib9 compares with zlib -9.
void BM_Encode(benchmark::State& state) {
    const Bytes& data = corpus(static_cast<int>(state.range(0)));
    int method = static_cast<int>(state.range(1));
    size_t size = 0;
    for (auto _ : state) {
        size = method > 0 ? encode_method(data.data(), data.size(), method).size()
                          : zlib_compress(data, -method).size();
        benchmark::DoNotOptimize(size);
    }
    static size_t z9[2] = {};
    size_t& ref = z9[state.range(0)];
    if (!ref) ref = zlib_compress(data, 9).size();
    state.SetBytesProcessed(static_cast<int64_t>(data.size()) * state.iterations());
    state.counters["out_per_in"] = static_cast<double>(size) / static_cast<double>(data.size());
    state.counters["size_vs_zlib9"] = static_cast<double>(size) / static_cast<double>(ref);
    state.SetLabel(std::string(corpus_name(static_cast<int>(state.range(0)))) +
                   (method > 0 ? " method " + std::to_string(method) : " zlib " + std::to_string(-method)));
}
BENCHMARK(BM_Encode)
    ->ArgsProduct({{0, 1}, {1, 2, 3, -6, -9}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
