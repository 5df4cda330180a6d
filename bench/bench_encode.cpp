// The encoder against its peers on the same corpora in one run: our methods
// 1 to 3, zlib at levels 1, 6 and 9, and libdeflate at several levels. Every
// row reports MB/s of input and the output size, and compares both with
// zlib -1, -6 and -9 on the same corpus, measured in this run:
//   size_vs_z9, size_vs_z6, size_vs_z1     output size / zlib's output size
//   speed_vs_z9, speed_vs_z6, speed_vs_z1  MB/s / zlib's MB/s
// Times are the fastest of a few runs, so a busy machine disturbs the ratios
// less. Run with --benchmark_counters_tabular=true for a table.
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "corpus.h"
#include "format/methods.h"
#include "pack/encoder.h"

namespace {

constexpr int runs = 3;

using Coder = std::function<size_t(const Bytes&)>;

size_t libdeflate_size(const Bytes& data, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    if (!c) std::abort();
    Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
    size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    return n;
}

struct Measure {
    double seconds = 0;  // fastest run
    size_t size = 0;
};

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Measure measure(const Coder& coder, const Bytes& data) {
    Measure m;
    for (int i = 0; i < runs; ++i) {
        double t0 = now();
        m.size = coder(data);
        double t = now() - t0;
        if (i == 0 || t < m.seconds) m.seconds = t;
    }
    return m;
}

// zlib -1 and zlib -9 on a corpus, measured once per run.
const Measure& zlib_reference(int which, int level) {
    static std::map<std::pair<int, int>, Measure> done;
    auto key = std::make_pair(which, level);
    auto it = done.find(key);
    if (it == done.end())
        it = done.emplace(key, measure([level](const Bytes& d) { return zlib_compress(d, level).size(); },
                                       corpus(which))).first;
    return it->second;
}

void run_row(benchmark::State& state, int which, const Coder& coder) {
    const Bytes& data = corpus(which);
    const Measure& z1 = zlib_reference(which, 1);
    const Measure& z6 = zlib_reference(which, 6);
    const Measure& z9 = zlib_reference(which, 9);
    Measure m;
    for (auto _ : state) {
        m = measure(coder, data);
        state.SetIterationTime(m.seconds);
    }
    double mb = static_cast<double>(data.size()) / 1e6;
    state.counters["MB/s"] = mb / m.seconds;
    state.counters["out_per_in"] = static_cast<double>(m.size) / static_cast<double>(data.size());
    state.counters["size_vs_z9"] = static_cast<double>(m.size) / static_cast<double>(z9.size);
    state.counters["size_vs_z6"] = static_cast<double>(m.size) / static_cast<double>(z6.size);
    state.counters["size_vs_z1"] = static_cast<double>(m.size) / static_cast<double>(z1.size);
    state.counters["speed_vs_z9"] = z9.seconds / m.seconds;
    state.counters["speed_vs_z6"] = z6.seconds / m.seconds;
    state.counters["speed_vs_z1"] = z1.seconds / m.seconds;
    state.SetLabel(corpus_name(which));
}

void register_rows() {
    struct Row {
        std::string name;
        Coder coder;
    };
    std::vector<Row> rows;
    for (const MethodInfo& m : methods) {
        if (!m.compressed) continue;
        const int method = method_number(m.method);
        rows.push_back({"ours -m" + std::to_string(method), [method](const Bytes& d) {
                            return encode_method(d.data(), d.size(), method).size();
                        }});
    }
    for (int level : {1, 6, 9})
        rows.push_back({"zlib -" + std::to_string(level),
                        [level](const Bytes& d) { return zlib_compress(d, level).size(); }});
    for (int level : {1, 6, 9, 10, 12})
        rows.push_back({"libdeflate -" + std::to_string(level),
                        [level](const Bytes& d) { return libdeflate_size(d, level); }});
    for (int which = 0; which < 2; ++which)
        for (const Row& row : rows)
            benchmark::RegisterBenchmark(("Encode/" + std::string(corpus_name(which)) + "/" + row.name).c_str(),
                                         [which, coder = row.coder](benchmark::State& s) { run_row(s, which, coder); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
}

const bool registered = (register_rows(), true);

}  // namespace
