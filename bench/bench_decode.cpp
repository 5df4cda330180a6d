// Decoding throughput against libdeflate and zlib on the same content, in
// one run. Our decoder runs as the t command runs it: decode_entry over an
// archive stream, the sink feeding only the CRC. The peers decompress raw
// deflate streams of the same bytes (libdeflate's level-9 output) and
// compute the CRC-32 of what they produce. Content: the text and binary
// corpora as one large entry, or cut into entries of 26000 bytes, or of
// 4700 bytes (the median size of a file in /usr/include, where the per-entry
// and per-block costs weigh most).
//
// Counters: MB/s of output for each, TSC cycles per output byte, and the
// time ratios ours / libdeflate and ours / zlib (below 1 means ours is
// faster).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>
#include <x86intrin.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "format/crc32.h"
#include "format/crc32_fold.h"
#include "common/records.h"
#include "corpus.h"
#include "decode/decode_context.h"
#include "decode/decode_entry.h"
#include "format/crc32.h"
#include "host/stream.h"
#include "pack/encoder.h"

namespace {

// Entry sizes of the shapes: one entry, 26000 bytes, 4700 bytes.
constexpr size_t shape_entry[] = {0, 26000, 4700};

struct Piece {
    size_t offset, size;            // in the content
    size_t packed_at, packed_size;  // in our archive stream
    Bytes deflated;                 // for the peers
    uint32_t crc;
};

// The content cut into entries, each packed by us and by libdeflate.
struct Content {
    const Bytes& data;
    std::vector<Piece> pieces;
    Stream* stream = nullptr;
    size_t packed_total = 0, deflated_total = 0;

    Content(const Bytes& d, size_t step) : data(d) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(9);
        Bytes archive;
        for (size_t at = 0; at < data.size(); at += step) {
            Piece p{};
            p.offset = at;
            p.size = std::min(step, data.size() - at);
            Bytes packed = encode_method(data.data() + at, p.size, 1);
            p.packed_at = archive.size();
            p.packed_size = packed.size();
            archive.insert(archive.end(), packed.begin(), packed.end());
            p.deflated.resize(libdeflate_deflate_compress_bound(c, p.size));
            p.deflated.resize(libdeflate_deflate_compress(c, data.data() + at, p.size, p.deflated.data(),
                                                          p.deflated.size()));
            p.crc = crc32_of(data.data() + at, p.size);
            packed_total += p.packed_size;
            deflated_total += p.deflated.size();
            pieces.push_back(std::move(p));
        }
        libdeflate_free_compressor(c);
        int fd = memfd_create("entries", 0);
        if (write(fd, archive.data(), archive.size()) != static_cast<ssize_t>(archive.size())) std::abort();
        stream = stream_attach(fd, true, false, false, false);
    }
    ~Content() { stream_close(stream); }

    // t of every entry; true when all test good.
    bool ours() {
        bool good = true;
        stream_seek(stream, 0, SEEK_SET);
        archive_stream = stream;
        for (const Piece& p : pieces) {
            header = ArchiveHeader{};
            header.method = 1;
            header.original_size = static_cast<uint32_t>(p.size);
            header.compressed_size = static_cast<int32_t>(p.packed_size);
            sink.file = nullptr;
            DecodeContext ctx = entry_decode_context();
            decode_entry(ctx);
            good &= crc32_value() == p.crc && ctx.compressed_left == 0;
        }
        archive_stream = nullptr;
        return good;
    }
};

bool libdeflate_all(const Content& c, libdeflate_decompressor* d, Bytes& out) {
    bool good = true;
    for (const Piece& p : c.pieces) {
        size_t got = 0;
        good &= libdeflate_deflate_decompress(d, p.deflated.data(), p.deflated.size(), out.data(), out.size(), &got) ==
                LIBDEFLATE_SUCCESS;
        good &= libdeflate_crc32(0, out.data(), got) == p.crc;
    }
    return good;
}

bool zlib_all(const Content& c, Bytes& out) {
    bool good = true;
    z_stream z{};
    inflateInit2(&z, -15);
    for (const Piece& p : c.pieces) {
        inflateReset(&z);
        z.next_in = const_cast<Bytef*>(p.deflated.data());
        z.avail_in = static_cast<uInt>(p.deflated.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        good &= inflate(&z, Z_FINISH) == Z_STREAM_END;
        good &= ::crc32(0L, out.data(), static_cast<uInt>(z.total_out)) == p.crc;
    }
    inflateEnd(&z);
    return good;
}

void setup_run() {
    crc32_make_table();
    settings = Settings{};
    settings.progress_mode = 1;  // no indicator
}

// The three decoders alternately on the same content. Args: corpus (0 text,
// 1 binaries), shape (0 one entry, 1 entries of 26000 bytes, 2 of 4700).
void BM_DecodePeers(benchmark::State& state) {
    setup_run();
    const Bytes& data = corpus(static_cast<int>(state.range(0)));
    size_t step = shape_entry[state.range(1)];
    if (step == 0) step = data.size();
    Content content(data, step);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    Bytes out(step);
    // TSC cycles and wall seconds of each.
    uint64_t ours = 0, libdeflate = 0, zlib = 0;
    double ours_s = 0, libdeflate_s = 0, zlib_s = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto w0 = Clock::now();
        uint64_t t0 = __rdtsc();
        if (!content.ours()) state.SkipWithError("an entry does not test good");
        uint64_t t1 = __rdtsc();
        auto w1 = Clock::now();
        if (!libdeflate_all(content, d, out)) state.SkipWithError("libdeflate failed");
        uint64_t t2 = __rdtsc();
        auto w2 = Clock::now();
        if (!zlib_all(content, out)) state.SkipWithError("zlib failed");
        uint64_t t3 = __rdtsc();
        auto w3 = Clock::now();
        ours += t1 - t0;
        libdeflate += t2 - t1;
        zlib += t3 - t2;
        ours_s += std::chrono::duration<double>(w1 - w0).count();
        libdeflate_s += std::chrono::duration<double>(w2 - w1).count();
        zlib_s += std::chrono::duration<double>(w3 - w2).count();
    }
    libdeflate_free_decompressor(d);
    double bytes = static_cast<double>(data.size()) * static_cast<double>(state.iterations());
    state.counters["ours_MBps"] = bytes / ours_s / 1e6;
    state.counters["libdeflate_MBps"] = bytes / libdeflate_s / 1e6;
    state.counters["zlib_MBps"] = bytes / zlib_s / 1e6;
    state.counters["ours_cpb"] = static_cast<double>(ours) / bytes;
    state.counters["libdeflate_cpb"] = static_cast<double>(libdeflate) / bytes;
    state.counters["zlib_cpb"] = static_cast<double>(zlib) / bytes;
    state.counters["vs_libdeflate"] = ours_s / libdeflate_s;
    state.counters["vs_zlib"] = ours_s / zlib_s;
    char shape[40] = "one entry";
    if (content.pieces.size() > 1) std::snprintf(shape, sizeof shape, "%zu-byte entries", step);
    char label[160];
    std::snprintf(label, sizeof label, "%s, %s, packed %.1f%%, deflate %.1f%%", corpus_name(static_cast<int>(state.range(0))),
                  shape, 100.0 * static_cast<double>(content.packed_total) / static_cast<double>(data.size()),
                  100.0 * static_cast<double>(content.deflated_total) / static_cast<double>(data.size()));
    state.SetLabel(label);
}
BENCHMARK(BM_DecodePeers)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Args({0, 2})->Args({1, 2})->Unit(benchmark::kMillisecond)->MinTime(2.0);

// CRC-32 of a long buffer: each of our updates, libdeflate's and zlib's.
// Arg: the index of our update in crc32_kinds, then libdeflate, then zlib.
void BM_Crc32(benchmark::State& state) {
    crc32_make_table();
    const Bytes& data = corpus(1);
    constexpr int ours = static_cast<int>(std::size(crc32_kinds));
    int which = static_cast<int>(state.range(0));
    if (which < ours && !crc32_kind_runs(crc32_kinds[which])) {
        state.SkipWithError("not available on this processor");
        return;
    }
    Crc32Update update = which < ours ? crc32_update_of(crc32_kinds[which]) : nullptr;
    uint32_t expect = static_cast<uint32_t>(::crc32(0L, data.data(), static_cast<uInt>(data.size())));
    uint64_t cycles = 0;
    for (auto _ : state) {
        uint64_t t0 = __rdtsc();
        uint32_t crc = which < ours    ? update(0xFFFFFFFFu, data.data(), data.size()) ^ 0xFFFFFFFFu
                       : which == ours ? libdeflate_crc32(0, data.data(), data.size())
                                       : static_cast<uint32_t>(::crc32(0L, data.data(), static_cast<uInt>(data.size())));
        cycles += __rdtsc() - t0;
        if (crc != expect) state.SkipWithError("wrong CRC");
    }
    double bytes = static_cast<double>(data.size()) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["cpb"] = static_cast<double>(cycles) / bytes;
    state.SetLabel(which < ours ? crc32_kind_name(crc32_kinds[which]) : which == ours ? "libdeflate" : "zlib");
}
BENCHMARK(BM_Crc32)->DenseRange(0, static_cast<int>(std::size(crc32_kinds)) + 1)->Unit(benchmark::kMicrosecond);

}  // namespace
