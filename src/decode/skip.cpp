// Passing over an entry's data: the archive driver does it for entries that
// are not selected or only listed, the decoding driver for what the decoder
// left unread.
#include "decode/skip.h"

#include <cstdio>

#include "common/records.h"
#include "frame/errors.h"
#include "host/stream.h"

void skip_entry_data() { skip_data(archive_stream, header.compressed_size); }

void skip_data(Stream* s, int32_t size) {
    // The size is a 32-bit count: one of 2^31 or more is still a move
    // forward, never back to an earlier header.
    if (size != 0) skip_forward(s, static_cast<int64_t>(static_cast<uint32_t>(size)));
}

void skip_forward(Stream* s, int64_t count) {
    if (!s || count < 0) return;
    if (count < 4096) {
        ScopedMemory<char> scratch(static_cast<char*>(alloc_near(4096)));
        if (count > 0) stream_read(s, scratch.get(), static_cast<size_t>(count));
        return;
    }
    stream_seek(s, count, SEEK_CUR);
}
