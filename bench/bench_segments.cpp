// What cutting an entry into segments costs in size: method 1 to 3 on the
// benchmark corpora encoded whole (one segment) and in the packer's segments
// (next_segment_size), each primed with the window before it. The
// packer's output is the same for every thread count, so this loss is all
// that parallel encoding costs.
//   loss_percent  (segmented size / whole size - 1) * 100
#include <benchmark/benchmark.h>

#include "corpus.h"
#include "pack/encoder.h"

namespace {

void segment_loss(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const int method = static_cast<int>(state.range(1));
    const Bytes& data = corpus(which);
    size_t whole = 0, segmented = 0;
    for (auto _ : state) {
        whole = encode_segmented(data.data(), data.size(), method, data.size()).bytes.size();
        segmented = encode_method(data.data(), data.size(), method).size();
    }
    state.SetLabel(corpus_name(which));
    state.counters["whole"] = static_cast<double>(whole);
    state.counters["segmented"] = static_cast<double>(segmented);
    state.counters["loss_percent"] = (static_cast<double>(segmented) / static_cast<double>(whole) - 1) * 100;
}

BENCHMARK(segment_loss)
    ->ArgsProduct({{0, 1}, {1, 2, 3}})
    ->ArgNames({"corpus", "method"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
