// Decoding throughput against zlib's inflate on the same content, and the
// encoder's speed and output size against zlib levels 6 and 9.
//
// Corpora: text (the headers below /usr/include, concatenated) and binaries
// (the files of /usr/bin, concatenated), 8 MB each. The decoder runs as the
// t command runs it: decode_entry over an archive stream, the sink feeding
// only the CRC. inflate gets zlib's level-9 output of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/records.h"
#include "decode/decode_entry.h"
#include "decode/garble.h"
#include "host/stream.h"
#include "pack/encoder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr size_t corpus_size = 8u << 20;

Bytes gather(const char* dir, bool text) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        std::string ext = it->path().extension().string();
        if (text && ext != ".h" && ext != ".hpp" && ext != ".tcc" && ext != "") continue;
        files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    Bytes out;
    for (const fs::path& p : files) {
        if (out.size() >= corpus_size) break;
        std::ifstream in(p, std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text && std::count(b.begin(), b.end(), 0) > 0) continue;
        out.insert(out.end(), b.begin(), b.end());
    }
    out.resize(std::min(out.size(), corpus_size));
    return out;
}

const Bytes& corpus(int which) {
    static Bytes text = gather("/usr/include", true);
    static Bytes binary = gather("/usr/bin", false);
    return which == 0 ? text : binary;
}

const char* corpus_name(int which) { return which == 0 ? "text" : "binary"; }

Bytes zlib_compress(const Bytes& data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
    out.resize(size);
    return out;
}

// An archive stream over a memory file holding the compressed entry.
struct Entry {
    int fd = -1;
    Stream* stream = nullptr;
    Bytes packed;
    uint32_t size = 0;
    uint32_t crc = 0;
    explicit Entry(const Bytes& data, int method) {
        packed = encode_method(data.data(), data.size(), method);
        size = static_cast<uint32_t>(data.size());
        crc = crc32_of(data.data(), data.size());
        fd = memfd_create("entry", 0);
        if (write(fd, packed.data(), packed.size()) != static_cast<ssize_t>(packed.size())) std::abort();
        stream = stream_attach(fd, true, false, false, false);
    }
    ~Entry() { stream_close(stream); }
    // One t of the entry; true when it tests good.
    bool test() {
        stream_seek(stream, 0, SEEK_SET);
        archive_stream = stream;
        header = ArchiveHeader{};
        header.method = 1;
        header.original_size = size;
        header.compressed_size = static_cast<int32_t>(packed.size());
        sink.file = nullptr;
        garble_cursor = 0;
        decode_entry();
        archive_stream = nullptr;
        return crc32_value() == crc && header.compressed_size == 0;
    }
};

bool inflate_all(const Bytes& packed, Bytes& out) {
    uLongf size = static_cast<uLongf>(out.size());
    return uncompress(out.data(), &size, packed.data(), static_cast<uLong>(packed.size())) == Z_OK;
}

void setup_run() {
    crc32_make_table();
    settings = Settings{};
    settings.progress_mode = 1;  // no indicator
}

// Both decoders on the same content, alternately, in one run; the counters
// give MB/s of output for each and their ratio (ours / zlib).
void BM_DecodeVersusInflate(benchmark::State& state) {
    setup_run();
    const Bytes& data = corpus(static_cast<int>(state.range(0)));
    Entry entry(data, 1);
    Bytes z = zlib_compress(data, 9);
    Bytes out(data.size());
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!entry.test()) state.SkipWithError("entry does not test good");
        auto t1 = std::chrono::steady_clock::now();
        if (!inflate_all(z, out)) state.SkipWithError("inflate failed");
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    double mb = static_cast<double>(data.size()) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["ours_MBps"] = mb / ours;
    state.counters["zlib_MBps"] = mb / theirs;
    state.counters["ratio"] = theirs / ours;
    state.SetLabel(corpus_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_DecodeVersusInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Decode(benchmark::State& state) {
    setup_run();
    const Bytes& data = corpus(static_cast<int>(state.range(0)));
    Entry entry(data, 1);
    for (auto _ : state)
        if (!entry.test()) state.SkipWithError("entry does not test good");
    state.SetBytesProcessed(static_cast<int64_t>(data.size()) * state.iterations());
    state.SetLabel(corpus_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Inflate(benchmark::State& state) {
    const Bytes& data = corpus(static_cast<int>(state.range(0)));
    Bytes z = zlib_compress(data, 9);
    Bytes out(data.size());
    for (auto _ : state)
        if (!inflate_all(z, out)) state.SkipWithError("inflate failed");
    state.SetBytesProcessed(static_cast<int64_t>(data.size()) * state.iterations());
    state.SetLabel(corpus_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Inflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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

BENCHMARK_MAIN();
