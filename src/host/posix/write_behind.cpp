// Writing behind on the POSIX host: one thread that runs stream_write for
// the run, so that the file writes (and the CR LF of a text file) of a
// large entry overlap its decoding.
//
// The run copies its bytes into a ring of ring_size bytes, in pieces of at
// most behind_put_most bytes, and goes on; the writer takes the pieces in
// order and calls stream_write on each, which fills the stream's buffer and
// writes it out as it would in line. The writer sleeps until wake_bytes
// wait (a buffer of the stream's and more), or until the run waits for it,
// so that it is woken about once per write and not once per piece.
//
// A failed write call is handed to the run (failed_call) with the bytes it
// was to write; the writer waits inside its write until the run has taken
// it on its own thread (stream_behind_resolve) and goes on with what that
// gave, just as write_all goes on after host_write. A stream_write that
// comes back short has failed for good (failed): what was still queued is
// dropped, as the run in line would never have written it.
//
// The thread, its lock and its ring are made for the first large entry and
// kept for the run; the thread blocks every signal (host_thread_start).
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "host/device_dialogue.h"
#include "host/host.h"
#include "host/posix/files_internal.h"
#include "host/posix/posix_host.h"
#include "host/posix/system.h"
#include "host/stream.h"

namespace {

constexpr size_t ring_size = size_t{512} << 10;
constexpr size_t max_pieces = 256;
constexpr size_t wake_bytes = size_t{160} << 10;

// The ring is one producer (the run) and one consumer (the writer): the
// counts are atomic, and the lock with its condition serves only the one
// who sleeps. Whoever changes a count and then finds the other asleep or
// waiting takes the lock and wakes it; the sleeper sets its flag and looks
// again under the lock before it sleeps, so no change is missed.
struct Writer {
    HostMonitor* monitor = nullptr;
    HostThread* thread = nullptr;
    std::unique_ptr<unsigned char[]> ring;
    // Byte and piece counts since the stream was attached: handed over by
    // the run, taken (written into the stream) by the writer.
    std::atomic<uint64_t> handed{0};
    std::atomic<uint64_t> taken{0};
    std::atomic<uint64_t> pieces_handed{0};
    std::atomic<uint64_t> pieces_taken{0};
    uint32_t pieces[max_pieces] = {};
    std::atomic<uint64_t> done{0};  // bytes whose stream_write came back whole
    std::atomic<Stream*> stream{nullptr};
    std::atomic<BehindStatus> state{BehindStatus::ok};
    std::atomic<bool> asleep{false};       // the writer waits for work
    std::atomic<bool> hurry{false};        // the run waits: take whatever is there
    std::atomic<bool> run_waiting{false};  // the run waits for a change
    // The failed call, while state is failed_call; then what the run made of it.
    int error_number = 0;
    const unsigned char* failed_bytes = nullptr;
    size_t failed_count = 0;
    long resolution = 0;
    bool stopping = false;  // the run's own: stream_behind_stop is at work
};

Writer* writer = nullptr;
void (*settle_hook)() = nullptr;

// The run's copy into the ring: streaming stores where the processor has
// them, which leave the cache alone: the line goes to the writer, never
// back to the run, so loading it for a store first (and taking it from the
// writer's cache a lap later) would only cost. ring_copies_done makes them
// seen before the counts that hand them over.
#if defined(__SSE2__)
void copy_to_ring(unsigned char* to, const unsigned char* from, size_t n) {
    size_t head = (64 - (reinterpret_cast<uintptr_t>(to) & 63)) & 63;
    if (head > n) head = n;
    std::memcpy(to, from, head);
    to += head;
    from += head;
    n -= head;
    for (; n >= 64; to += 64, from += 64, n -= 64) {
        for (int i = 0; i < 64; i += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    }
    std::memcpy(to, from, n);
}
void ring_copies_done() { _mm_sfence(); }
#else
void copy_to_ring(unsigned char* to, const unsigned char* from, size_t n) { std::memcpy(to, from, n); }
void ring_copies_done() {}
#endif

// A writer gains only beside the run, on a second processor: on one alone
// it would take its turns with the run and cost the switches between them.
bool writer_wanted() {
    const char* mode = std::getenv("DOZADAV_WRITER");
    if (mode && std::strcmp(mode, "off") == 0) return false;
    int usable = posix_system::usable_processors();
    return usable == 0 || usable >= 2;
}

bool has_work(const Writer& w) {
    uint64_t pieces = w.pieces_handed.load() - w.pieces_taken.load();
    if (pieces == 0 || !w.stream.load() || w.state.load() != BehindStatus::ok) return false;
    return w.hurry.load() || w.handed.load() - w.taken.load() >= wake_bytes || pieces == max_pieces;
}

void notify(Writer& w) {
    host_monitor_enter(w.monitor);
    host_monitor_notify(w.monitor);
    host_monitor_leave(w.monitor);
}

// The run waits, the lock held, until done() holds; the writer takes what
// is there meanwhile.
template <class Done>
void run_waits(Writer& w, Done done) {
    w.run_waiting.store(true);
    w.hurry.store(true);
    host_monitor_notify(w.monitor);
    while (!done()) host_monitor_wait(w.monitor);
    w.run_waiting.store(false);
    w.hurry.store(false);
}

void write_loop(void*) {
    Writer& w = *writer;
    for (;;) {
        if (!has_work(w)) {
            host_monitor_enter(w.monitor);
            w.asleep.store(true);
            while (!has_work(w)) host_monitor_wait(w.monitor);
            w.asleep.store(false);
            host_monitor_leave(w.monitor);
        }
        Stream* s = w.stream.load();
        uint64_t last = w.pieces_handed.load();
        for (uint64_t piece = w.pieces_taken.load(); piece < last; ++piece) {
            size_t count = w.pieces[piece % max_pieces];
            uint64_t at = w.taken.load();
            bool whole = stream_write(s, w.ring.get() + at % ring_size, count) == count;
            if (!whole) {
                w.state.store(BehindStatus::failed);
            } else {
                w.done.store(w.done.load() + count);
                w.taken.store(at + count);
                w.pieces_taken.store(piece + 1);
            }
            if (w.run_waiting.load()) notify(w);
            if (!whole) break;
        }
    }
}

// The stream's write call while the writer writes it: the write without the
// dialogue (the fault seam asked first, as host_write asks it); a failure
// goes to the run, and what the run's resolution gives is the result.
long write_behind(Stream* s, const unsigned char* bytes, size_t count) {
    for (;;) {
        long r = posix_files::attempt_call(HostOp::write,
                                           [&] { return static_cast<long>(write(s->handle, bytes, count)); });
        if (r >= 0) return r;
        if (errno != EINTR) break;
    }
    Writer& w = *writer;
    int error_number = errno;
    host_monitor_enter(w.monitor);
    w.error_number = error_number;
    w.failed_bytes = bytes;
    w.failed_count = count;
    w.state.store(BehindStatus::failed_call);
    host_monitor_notify(w.monitor);
    while (w.state.load() == BehindStatus::failed_call) host_monitor_wait(w.monitor);
    long r = w.resolution;
    host_monitor_leave(w.monitor);
    return r;
}

bool make_writer() {
    auto* w = new (std::nothrow) Writer;
    if (!w) return false;
    w->ring.reset(new (std::nothrow) unsigned char[ring_size]);
    w->monitor = host_monitor_make();
    if (!w->ring || !w->monitor) {
        host_monitor_free(w->monitor);
        delete w;
        return false;
    }
    writer = w;
    w->thread = host_thread_start(write_loop, nullptr);
    if (!w->thread) {
        writer = nullptr;
        host_monitor_free(w->monitor);
        delete w;
        return false;
    }
    return true;
}

}  // namespace

bool stream_behind_start(Stream* s) {
    // Regular files only: a pipe or a device may stop a write for longer,
    // or answer it with a signal that belongs to the run's thread.
    struct stat st;
    if (!s || !s->writable || s->capacity == 0 || s->write_call || fstat(s->handle, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (!writer_wanted()) return false;
    if (!writer && !make_writer()) return false;
    Writer& w = *writer;
    if (w.stream.load()) return false;
    // The buffer is the stream's before the writer writes into it.
    stream_ready_buffer(s);
    s->write_call = write_behind;
    host_monitor_enter(w.monitor);
    w.handed.store(0);
    w.taken.store(0);
    w.pieces_handed.store(0);
    w.pieces_taken.store(0);
    w.done.store(0);
    w.state.store(BehindStatus::ok);
    w.hurry.store(false);
    w.stream.store(s);
    host_monitor_leave(w.monitor);
    return true;
}

BehindStatus stream_behind_put(Stream*, const void* bytes, size_t count) {
    Writer& w = *writer;
    if (count == 0) return BehindStatus::ok;
    uint64_t handed = w.handed.load();
    size_t at = static_cast<size_t>(handed % ring_size);
    size_t first = count < ring_size - at ? count : ring_size - at;  // a piece never wraps
    uint64_t pieces = first < count ? 2 : 1;
    auto fits = [&] {
        return w.state.load() != BehindStatus::ok ||
               (ring_size - (handed - w.taken.load()) >= count &&
                w.pieces_handed.load() - w.pieces_taken.load() + pieces <= max_pieces);
    };
    if (!fits()) {
        host_monitor_enter(w.monitor);
        run_waits(w, fits);
        host_monitor_leave(w.monitor);
    }
    if (BehindStatus state = w.state.load(); state != BehindStatus::ok) return state;
    // The room is the run's until it is handed over.
    const auto* from = static_cast<const unsigned char*>(bytes);
    copy_to_ring(w.ring.get() + at, from, first);
    if (first < count) copy_to_ring(w.ring.get(), from + first, count - first);
    ring_copies_done();
    uint64_t piece = w.pieces_handed.load();
    w.pieces[piece % max_pieces] = static_cast<uint32_t>(first);
    if (first < count) w.pieces[(piece + 1) % max_pieces] = static_cast<uint32_t>(count - first);
    w.handed.store(handed + count);
    w.pieces_handed.store(piece + pieces);
    if (w.asleep.load() && has_work(w)) notify(w);
    return BehindStatus::ok;
}

uint64_t stream_behind_done(Stream*) { return writer->done.load(std::memory_order_acquire); }

BehindStatus stream_behind_settle(Stream*) {
    Writer& w = *writer;
    auto settled = [&] {
        return w.state.load() != BehindStatus::ok || w.pieces_taken.load() == w.pieces_handed.load();
    };
    if (!settled()) {
        host_monitor_enter(w.monitor);
        run_waits(w, settled);
        host_monitor_leave(w.monitor);
    }
    return w.state.load();
}

BehindStatus stream_behind_resolve(Stream* s) {
    Writer& w = *writer;
    BehindStatus state = w.state.load();
    if (state != BehindStatus::failed_call) return state;
    // The writer waits inside the call meanwhile: the bytes stand still.
    long r = host_write_after_failure(s->handle, w.failed_bytes, w.failed_count, w.error_number);
    host_monitor_enter(w.monitor);
    w.resolution = r;
    w.state.store(BehindStatus::ok);
    host_monitor_notify(w.monitor);
    // A failure for good fails the writer's stream_write: wait for that.
    if (r <= 0) run_waits(w, [&] { return w.state.load() != BehindStatus::ok; });
    host_monitor_leave(w.monitor);
    return r > 0 ? BehindStatus::ok : BehindStatus::failed;
}

void stream_behind_stop(Stream* s) {
    if (!writer || writer->stream.load() != s) return;
    Writer& w = *writer;
    // From here on nothing calls the settle hook for this stream: a failure
    // met now is taken here, in line.
    struct Stopping {
        Writer& w;
        explicit Stopping(Writer& writer) : w(writer) { w.stopping = true; }
        ~Stopping() { w.stopping = false; }
    } stopping(w);
    while (stream_behind_settle(s) == BehindStatus::failed_call) stream_behind_resolve(s);
    host_monitor_enter(w.monitor);
    s->write_call = nullptr;
    w.stream.store(nullptr);
    w.state.store(BehindStatus::ok);
    host_monitor_leave(w.monitor);
}

void host_set_settle_hook(void (*settle)()) { settle_hook = settle; }

void host_settle_writes() {
    if (settle_hook && writer && writer->stream.load(std::memory_order_relaxed) && !writer->stopping) settle_hook();
}
