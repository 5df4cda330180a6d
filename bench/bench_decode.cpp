// Decoding throughput against zlib's inflate on the same content. The
// decoder runs as the t command runs it: decode_entry over an archive stream,
// the sink feeding only the CRC. inflate gets zlib's level-9 output of the
// same bytes.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>

#include "common/records.h"
#include "corpus.h"
#include "decode/decode_entry.h"
#include "decode/garble.h"
#include "format/crc32.h"
#include "host/stream.h"
#include "pack/encoder.h"

namespace {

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

}  // namespace
