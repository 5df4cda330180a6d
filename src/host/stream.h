// Buffered streams over host handles, with the DOS text mode on every host.
//
// Text mode: each LF written goes to the file as CR LF; on reading, CR LF
// comes back as LF and a Ctrl-Z byte ends the data. Binary mode moves bytes
// unchanged. Positions (stream_tell, stream_seek) are file offsets in both
// modes, as on DOS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "host/host.h"

// The bytes of a stream's buffer. Growing it does not clear what it adds:
// every byte is written before it is read, and a file per entry would
// otherwise clear a buffer per file.
struct StreamBuffer {
    std::unique_ptr<unsigned char[]> bytes;
    size_t length = 0;
    unsigned char* data() { return bytes.get(); }
    size_t size() const { return length; }
    unsigned char& operator[](size_t i) { return bytes[i]; }
    void resize(size_t n) {
        if (n > length) {
            auto grown = std::make_unique_for_overwrite<unsigned char[]>(n);
            if (length) std::memcpy(grown.get(), bytes.get(), length);
            bytes = std::move(grown);
        }
        length = n;
    }
    void release() {
        bytes.reset();
        length = 0;
    }
};

struct Stream {
    HostHandle handle = -1;
    bool readable = false;
    bool writable = false;
    bool text = false;
    bool append = false;
    bool at_end = false;     // a read met the end of the data (or Ctrl-Z in text mode)
    bool failed = false;     // a read or write failed
    StreamBuffer buffer;
    size_t capacity = 8192;  // buffer size; 0 = unbuffered
    size_t read_ahead = 0;   // see stream_set_read_ahead
    size_t read_pos = 0;     // next byte to hand out of buffer
    size_t read_len = 0;     // bytes of buffer that hold read data
    size_t write_len = 0;    // bytes of buffer waiting to be written
    int64_t buffer_offset = 0;  // file offset of buffer[0]
    // What writes the buffer out: null for host_write in the caller's
    // thread; the background writer's own call while one writes the stream.
    long (*write_call)(Stream* s, const unsigned char* bytes, size_t count) = nullptr;
};

// Text writes turn LF into CR LF 16 bytes at a time with the processor's
// vector instructions (SSE2, SSSE3, NEON) where it has them; false leaves
// all to the portable byte loop, which the tests compare with them.
extern bool stream_vector_line_ends;

// Wraps an open handle; the stream owns it from then on. offset is the
// handle's file position when the caller knows it (0 for a file just
// created), -1 to ask the system.
Stream* stream_attach(HostHandle handle, bool readable, bool writable, bool text, bool append,
                      int64_t offset = -1);
// Flushes and closes; 0 on success, -1 when a write or the close failed.
int stream_close(Stream* s);
// Closes every stream that is still open (the exit handler's last step).
void stream_close_all();

// Sets the buffer size (0: unbuffered). Flushes pending output first.
void stream_set_buffer(Stream* s, size_t size);
// Gives the stream its buffer of that size now, so that a writer thread
// never reaches for the buffer the last closed stream left behind.
void stream_ready_buffer(Stream* s);
// A buffered stream read straight through refills with size bytes (when
// more than its buffer size) from its second refill on: a file of many
// small records costs a read per size bytes, not per buffer. The first
// refill after a seek, or after writing, takes the buffer size again, so a
// reader that seeks from record to record reads no more than before.
void stream_set_read_ahead(Stream* s, size_t size);

size_t stream_read(Stream* s, void* buffer, size_t count);
// The next count bytes of a binary stream where its read buffer holds them
// all, nullptr otherwise (the caller then reads them the usual way); they
// stay unread until stream_consume.
inline const unsigned char* stream_buffered(Stream* s, size_t count) {
    if (s->text || s->read_len - s->read_pos < count) return nullptr;
    return s->buffer.data() + s->read_pos;
}
int stream_getc(Stream* s);  // next byte, or -1 at the end or on error
// Reads a line up to and including '\n' into buffer (at most size - 1 bytes,
// NUL-terminated); the rest of a longer line comes with the next call.
// Returns false at the end of the data when nothing was read.
bool stream_gets(Stream* s, char* buffer, size_t size);
size_t stream_write(Stream* s, const void* bytes, size_t count);
int stream_putc(Stream* s, int c);  // the byte, or -1 on failure
int stream_flush(Stream* s);        // 0 or -1

int stream_seek(Stream* s, int64_t offset, int whence);  // 0 or -1
int64_t stream_tell(Stream* s);
int64_t stream_size(Stream* s);  // the file's length, position unchanged

// Direct access to buffered read data for fast readers (the decoder): makes
// at least one byte available unless the data has ended, and returns a
// pointer to what is buffered and its length. stream_consume advances.
size_t stream_peek(Stream* s, const unsigned char** data);
void stream_consume(Stream* s, size_t count);

// ---------------------------------------------------------------------------
// Writing behind: a thread of the host writes a stream while the run goes
// on (the POSIX host; the others write in line). The run hands its bytes
// over with stream_behind_put instead of stream_write; the writer runs
// stream_write on them, in the order given, so that the file gets the same
// writes (the same text conversion, the same buffers) as in line. Nothing
// else touches the stream until stream_behind_stop.
//
// A write call that fails is not asked about on the writer's thread: the
// writer waits, and the run takes the failure on its own thread with
// stream_behind_resolve, which goes on exactly as the failed host_write
// would have (the device dialogue, a retry). So that this comes at the
// point of the output where the write was due, the run settles the writes
// in flight (stream_behind_settle) before anything the user sees or
// answers: the host calls the hook registered with host_set_settle_hook
// before console output, a device dialogue and a break acted on, and
// fatal_error calls host_settle_writes first.
enum class BehindStatus {
    ok,           // everything handed over was taken (settle) or is queued (put)
    failed_call,  // the writer stands at a failed write call: stream_behind_resolve
    failed,       // a write failed for good: the stream failed as in line
};

// Starts writing s behind; false (nothing done) where the host has no
// writer, the debug setting DOZADAV_WRITER=off of the environment asks for
// none, or s is no buffered writable file.
bool stream_behind_start(Stream* s);
// The largest count stream_behind_put takes at once.
inline constexpr size_t behind_put_most = 65536;
// Copies count bytes (at most behind_put_most) for the writer, waiting for
// room; with any other status nothing was handed over.
BehindStatus stream_behind_put(Stream* s, const void* bytes, size_t count);
// How many of the bytes handed over the writer has written into the
// stream: all of them, and every write they led to, has gone well.
uint64_t stream_behind_done(Stream* s);
// Waits until the writer has taken everything or stands at a failure.
BehindStatus stream_behind_settle(Stream* s);
// Takes the failed write call in the caller's thread, as host_write goes
// on after a failure. ok: the writer goes on; failed: the stream failed.
BehindStatus stream_behind_resolve(Stream* s);
// Ends writing behind: what was handed over is written first (a failure
// taken in line), then the stream is the caller's again, as it would stand
// after the same stream_write calls in line. stream_close does this itself.
void stream_behind_stop(Stream* s);
