#include "host/stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define STREAM_SHUFFLE_X86 1
#endif
#if defined(__aarch64__)
#include <arm_neon.h>
#endif

#include "format/bits.h"

bool stream_vector_line_ends = true;

namespace {

std::vector<Stream*>& open_streams() {
    static std::vector<Stream*> list;
    return list;
}

// The buffer of the last stream closed, handed to the next stream that
// needs one: extracting many files takes one buffer, not one per file.
StreamBuffer spare_buffer;

// Makes the stream's buffer hold at least n bytes.
void grow_buffer(Stream* s, size_t n) {
    if (s->buffer.size() >= n) return;
    if (s->buffer.size() == 0 && spare_buffer.size() >= n) {
        s->buffer.bytes = std::move(spare_buffer.bytes);
        s->buffer.length = spare_buffer.length;
        spare_buffer.length = 0;
    }
    s->buffer.resize(n);
}

// Writes the whole range through the handle.
bool write_all(Stream* s, const unsigned char* p, size_t n) {
    while (n > 0) {
        long w = s->write_call ? s->write_call(s, p, n) : host_write(s->handle, p, n);
        if (w <= 0) {
            s->failed = true;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool flush_writes(Stream* s) {
    if (s->write_len == 0) return true;
    size_t n = s->write_len;
    s->write_len = 0;
    bool ok = write_all(s, s->buffer.data(), n);
    s->buffer_offset += static_cast<int64_t>(n);
    return ok;
}

// Drops buffered read data and puts the handle where the reader stands.
void drop_reads(Stream* s) {
    if (s->read_len == 0 && s->read_pos == 0) return;
    int64_t here = s->buffer_offset + static_cast<int64_t>(s->read_pos);
    if (s->read_pos != s->read_len) host_seek(s->handle, here, SEEK_SET);
    s->buffer_offset = here;
    s->read_pos = s->read_len = 0;
}

// Refills the read buffer; false at the end of the file or on an error.
bool refill(Stream* s) {
    flush_writes(s);
    // Read data in the buffer: the reader went through it to its end.
    bool straight_on = s->read_len > 0;
    s->buffer_offset += static_cast<int64_t>(s->read_len);
    s->read_pos = s->read_len = 0;
    size_t want = s->capacity ? s->capacity : 1;
    if (s->capacity && straight_on && s->read_ahead > want) want = s->read_ahead;
    grow_buffer(s, want);
    long r = host_read(s->handle, s->buffer.data(), want);
    if (r < 0) {
        s->failed = true;
        return false;
    }
    if (r == 0) {
        s->at_end = true;
        return false;
    }
    s->read_len = static_cast<size_t>(r);
    return true;
}

// Next raw byte of the file, -1 at its end.
inline int raw_getc(Stream* s) {
    if (s->read_pos == s->read_len && !refill(s)) return -1;
    return s->buffer[s->read_pos++];
}

bool raw_write(Stream* s, const unsigned char* p, size_t n) {
    if (!s->writable) {
        s->failed = true;
        return false;
    }
    drop_reads(s);
    if (s->append && s->write_len == 0) {
        int64_t end = host_seek(s->handle, 0, SEEK_END);
        if (end >= 0) s->buffer_offset = end;
    }
    if (s->capacity == 0) {
        bool ok = write_all(s, p, n);
        s->buffer_offset += static_cast<int64_t>(n);
        return ok;
    }
    grow_buffer(s, s->capacity);
    while (n > 0) {
        if (s->write_len == s->capacity && !flush_writes(s)) return false;
        if (s->write_len == 0 && n >= s->capacity) {  // large block: straight through
            bool ok = write_all(s, p, n);
            s->buffer_offset += static_cast<int64_t>(n);
            return ok;
        }
        size_t take = std::min(n, s->capacity - s->write_len);
        std::memcpy(s->buffer.data() + s->write_len, p, take);
        s->write_len += take;
        p += take;
        n -= take;
    }
    return true;
}

#ifdef STREAM_SHUFFLE_X86

// For each set of LF places in 8 bytes (bit k: byte k is a LF), the byte
// shuffle that spreads the 8 bytes over 8 + LFs places with a CR before
// each LF: index k takes byte k, index 8 a CR (the shuffled register holds
// the 8 bytes, then 8 CRs); places past the end are left 0.
struct LineEndShuffles {
    alignas(16) uint8_t control[256][16];
    constexpr LineEndShuffles() : control() {
        for (int mask = 0; mask < 256; ++mask) {
            int at = 0;
            for (int k = 0; k < 8; ++k) {
                if (mask >> k & 1) control[mask][at++] = 8;
                control[mask][at++] = static_cast<uint8_t>(k);
            }
            while (at < 16) control[mask][at++] = 0x80;
        }
    }
};
constexpr LineEndShuffles line_end_shuffles;

// 16 bytes a step without a branch on the LFs: each half goes out through
// its shuffle. Stops where fewer than 16 bytes are left to read or fewer
// than 32 to write.
DOZADAV_TARGET("ssse3,popcnt")
void expand_line_ends_by_shuffle(const unsigned char* in, size_t in_size, unsigned char* out, size_t out_room,
                                 size_t* in_done, size_t* out_done) {
    size_t i = 0, o = 0;
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (in_size - i >= 16 && out_room - o >= 32) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
        unsigned low = mask & 0xFF, high = mask >> 8;
        __m128i low_half = _mm_unpacklo_epi64(block, cr);
        __m128i high_half = _mm_unpackhi_epi64(block, cr);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o),
                         _mm_shuffle_epi8(low_half, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                        line_end_shuffles.control[low]))));
        o += 8 + static_cast<size_t>(_mm_popcnt_u32(low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o),
                         _mm_shuffle_epi8(high_half, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                         line_end_shuffles.control[high]))));
        o += 8 + static_cast<size_t>(_mm_popcnt_u32(high));
        i += 16;
    }
    *in_done = i;
    *out_done = o;
}

const bool line_ends_by_shuffle = DOZADAV_CPU_SUPPORTS("ssse3") && DOZADAV_CPU_SUPPORTS("popcnt");

#endif  // STREAM_SHUFFLE_X86

// Copies text from in to out, every LF turned into CR LF, 16 bytes at a
// time: by the shuffles while there are 32 bytes of room, then by blocks: a
// block without LF goes over whole; one with a LF goes over up to it, the
// CR LF follows, and the next block starts after the LF. Stops where fewer
// than 16 bytes are left to read or fewer than 18 to write; *in_done and
// *out_done tell how far it went. Without SSE2 or NEON (or with
// stream_vector_line_ends off) it copies nothing and the byte loop of
// stream_write does all.
void expand_line_ends_in_blocks(const unsigned char* in, size_t in_size, unsigned char* out, size_t out_room,
                                size_t* in_done, size_t* out_done) {
    size_t i = 0, o = 0;
    if (!stream_vector_line_ends) {
        *in_done = *out_done = 0;
        return;
    }
#ifdef STREAM_SHUFFLE_X86
    if (line_ends_by_shuffle) expand_line_ends_by_shuffle(in, in_size, out, out_room, &i, &o);
#endif
#if defined(__aarch64__)
    // NEON has no byte mask: the compare's 16 bytes narrowed by a shift of
    // 4 give 64 bits, 4 for each byte, so the first LF is at the trailing
    // zero count / 4.
    const uint8x16_t lf = vdupq_n_u8('\n');
    while (in_size - i >= 16 && out_room - o >= 18) {
        uint8x16_t block = vld1q_u8(in + i);
        vst1q_u8(out + o, block);
        uint8x8_t nibbles = vshrn_n_u16(vreinterpretq_u16_u8(vceqq_u8(block, lf)), 4);
        uint64_t mask = vget_lane_u64(vreinterpret_u64_u8(nibbles), 0);
        if (mask == 0) {
            i += 16;
            o += 16;
            continue;
        }
        unsigned at = trailing_zeros64(mask) / 4;
        out[o + at] = '\r';
        out[o + at + 1] = '\n';
        i += at + 1;
        o += at + 2;
    }
#elif defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    while (in_size - i >= 16 && out_room - o >= 18) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), block);
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
        if (mask == 0) {
            i += 16;
            o += 16;
            continue;
        }
        unsigned at = trailing_zeros64(mask);
        out[o + at] = '\r';
        out[o + at + 1] = '\n';
        i += at + 1;
        o += at + 2;
    }
#else
    (void)in;
    (void)in_size;
    (void)out;
    (void)out_room;
#endif
    *in_done = i;
    *out_done = o;
}

}  // namespace

Stream* stream_attach(HostHandle handle, bool readable, bool writable, bool text, bool append, int64_t offset) {
    if (handle < 0) return nullptr;
    auto* s = new Stream;
    s->handle = handle;
    s->readable = readable;
    s->writable = writable;
    s->text = text;
    s->append = append;
    int64_t here = offset >= 0 ? offset : host_seek(handle, 0, SEEK_CUR);
    s->buffer_offset = here > 0 ? here : 0;
    open_streams().push_back(s);
    return s;
}

int stream_close(Stream* s) {
    if (!s) return 0;
    if (s->write_call) stream_behind_stop(s);
    bool ok = flush_writes(s) && !s->failed;
    if (host_close(s->handle) != 0) ok = false;
    auto& list = open_streams();
    list.erase(std::remove(list.begin(), list.end(), s), list.end());
    if (s->buffer.size() > spare_buffer.size()) {
        spare_buffer.bytes = std::move(s->buffer.bytes);
        spare_buffer.length = s->buffer.size();
    }
    delete s;
    return ok ? 0 : -1;
}

void stream_close_all() {
    while (!open_streams().empty()) stream_close(open_streams().back());
}

void stream_set_buffer(Stream* s, size_t size) {
    flush_writes(s);
    drop_reads(s);
    s->capacity = size;
    s->buffer.release();
}

void stream_ready_buffer(Stream* s) { grow_buffer(s, s->capacity); }

void stream_set_read_ahead(Stream* s, size_t size) { s->read_ahead = size; }

int stream_getc(Stream* s) {
    if (!s->text) return raw_getc(s);
    if (s->at_end && s->read_pos == s->read_len) return -1;
    int c = raw_getc(s);
    if (c == 0x1A) {  // Ctrl-Z ends text data
        s->at_end = true;
        if (s->read_pos > 0) --s->read_pos;  // stays at the Ctrl-Z
        return -1;
    }
    if (c == '\r') {
        int next = raw_getc(s);
        if (next == '\n') return '\n';
        if (next >= 0) --s->read_pos;  // not part of a line end: give it back
        return '\r';
    }
    return c;
}

size_t stream_read(Stream* s, void* buffer, size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    if (!s->readable) {
        s->failed = true;
        return 0;
    }
    if (!s->text) {
        size_t done = 0;
        while (done < count) {
            if (s->read_pos == s->read_len) {
                // A large read goes straight into the caller's buffer.
                if (count - done >= s->capacity && s->capacity > 0) {
                    flush_writes(s);
                    s->buffer_offset += static_cast<int64_t>(s->read_len);
                    s->read_pos = s->read_len = 0;
                    long r = host_read(s->handle, out + done, count - done);
                    if (r < 0) s->failed = true;
                    if (r <= 0) {
                        if (r == 0) s->at_end = true;
                        break;
                    }
                    s->buffer_offset += r;
                    done += static_cast<size_t>(r);
                    continue;
                }
                if (!refill(s)) break;
            }
            size_t take = std::min(count - done, s->read_len - s->read_pos);
            std::memcpy(out + done, s->buffer.data() + s->read_pos, take);
            s->read_pos += take;
            done += take;
        }
        return done;
    }
    size_t done = 0;
    while (done < count) {
        int c = stream_getc(s);
        if (c < 0) break;
        out[done++] = static_cast<unsigned char>(c);
    }
    return done;
}

bool stream_gets(Stream* s, char* buffer, size_t size) {
    size_t n = 0;
    while (n + 1 < size) {
        int c = stream_getc(s);
        if (c < 0) break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[n] = 0;
    return n > 0;
}

// Text mode: the bytes are copied into the buffer with every LF turned into
// CR LF, in 16-byte blocks while there is room, then a run between line
// ends at a time.
size_t stream_write(Stream* s, const void* bytes, size_t count) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (!s->text) return raw_write(s, p, count) ? count : 0;
    if (s->capacity < 2 || !s->writable) {  // no room for a CR LF in the buffer
        size_t done = 0;
        while (done < count) {
            const void* lf = std::memchr(p + done, '\n', count - done);
            size_t run = lf ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - (p + done)) : count - done;
            if (run && !raw_write(s, p + done, run)) return done;
            done += run;
            if (!lf) break;
            static const unsigned char crlf[2] = {'\r', '\n'};
            if (!raw_write(s, crlf, 2)) return done;
            ++done;
        }
        return done;
    }
    if (!raw_write(s, p, 0)) return 0;  // positions the stream for writing
    grow_buffer(s, s->capacity);
    size_t done = 0;
    while (done < count) {
        // The buffer goes out full, so that a file written from its start
        // is written in whole pages; a CR LF that does not fit is split.
        size_t room = s->capacity - s->write_len;
        if (room == 1 && p[done] == '\n') {
            s->buffer[s->write_len++] = '\r';
            if (!flush_writes(s)) return done;
            s->buffer[s->write_len++] = '\n';
            ++done;
            continue;
        }
        if (room == 0 && !flush_writes(s)) return done;
        unsigned char* out = s->buffer.data() + s->write_len;
        size_t in_done = 0, out_done = 0;
        expand_line_ends_in_blocks(p + done, count - done, out, s->capacity - s->write_len, &in_done, &out_done);
        if (in_done) {
            s->write_len += out_done;
            done += in_done;
            continue;
        }
        // The last bytes of the input or of the buffer: a run at a time. A
        // LF with one byte of room left waits for the next round.
        size_t take = std::min(count - done, s->capacity - s->write_len);
        const void* lf = std::memchr(p + done, '\n', take);
        size_t run = lf ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - (p + done)) : take;
        std::memcpy(out, p + done, run);
        s->write_len += run;
        done += run;
        if (lf && s->capacity - s->write_len >= 2) {
            out[run] = '\r';
            out[run + 1] = '\n';
            s->write_len += 2;
            ++done;
        }
    }
    return done;
}

int stream_putc(Stream* s, int c) {
    unsigned char b = static_cast<unsigned char>(c);
    return stream_write(s, &b, 1) == 1 ? b : -1;
}

int stream_flush(Stream* s) { return flush_writes(s) ? 0 : -1; }

int64_t stream_tell(Stream* s) {
    if (s->write_len) return s->buffer_offset + static_cast<int64_t>(s->write_len);
    return s->buffer_offset + static_cast<int64_t>(s->read_pos);
}

int stream_seek(Stream* s, int64_t offset, int whence) {
    int64_t target;
    if (whence == SEEK_CUR) {
        target = stream_tell(s) + offset;
        whence = SEEK_SET;
    } else {
        target = offset;
    }
    if (!flush_writes(s)) return -1;
    // The handle already stands at the target when nothing is buffered.
    if (whence == SEEK_SET && !s->append && s->read_len == 0 && s->read_pos == 0 && target == s->buffer_offset) {
        s->at_end = false;
        return 0;
    }
    // A target inside the read buffer needs no system call.
    if (whence == SEEK_SET && s->read_len && target >= s->buffer_offset &&
        target <= s->buffer_offset + static_cast<int64_t>(s->read_len)) {
        s->read_pos = static_cast<size_t>(target - s->buffer_offset);
        s->at_end = false;
        return 0;
    }
    s->read_pos = s->read_len = 0;
    int64_t r = host_seek(s->handle, target, whence);
    if (r < 0) return -1;
    s->buffer_offset = r;
    s->at_end = false;
    return 0;
}

int64_t stream_size(Stream* s) {
    flush_writes(s);
    int64_t here = host_seek(s->handle, 0, SEEK_CUR);
    int64_t end = host_seek(s->handle, 0, SEEK_END);
    host_seek(s->handle, here, SEEK_SET);
    return end;
}

size_t stream_peek(Stream* s, const unsigned char** data) {
    if (s->read_pos == s->read_len && !refill(s)) {
        *data = nullptr;
        return 0;
    }
    *data = s->buffer.data() + s->read_pos;
    return s->read_len - s->read_pos;
}

void stream_consume(Stream* s, size_t count) { s->read_pos += count; }
