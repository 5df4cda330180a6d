// Fuzz target: any bytes as a volume file, through the header search and
// the header reader, in both recover settings and without; and the same
// bytes through the format's header parser, whose result written again
// parses to the same header.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "archive/header.h"
#include "common/records.h"
#include "format/crc32.h"
#include "format/header.h"
#include "frame/run.h"
#include "host/stream.h"
#include "support/run_ended.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    crc32_make_table();
    run_control.end_hook = throw_run_ended;
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);  // fatal messages go nowhere
    return 0;
}

namespace {

// The parser never reads past the bytes, and a header it parses (with the
// name where the writer puts it) comes back the same from its own bytes.
void parse_and_write_again(const uint8_t* bytes, size_t size) {
    HeaderFields h;
    size_t length = 0;
    if (parse_header(bytes, size, &h, &length) != HeaderParse::header) return;
    if (length > size) __builtin_trap();
    if (h.first_size != ((h.flags & flag_ext_file) ? first_size_continuation : first_size_plain)) return;
    const std::vector<uint8_t> written = encode_header(h);
    HeaderFields again;
    size_t again_length = 0;
    if (parse_header(written.data(), written.size(), &again, &again_length) != HeaderParse::header ||
        again_length != written.size() || encode_header(again) != written)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    parse_and_write_again(data + 1, size - 1);
    int fd = memfd_create("volume", 0);
    if (fd < 0) return 0;
    if (write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) {
        close(fd);
        return 0;
    }
    lseek(fd, 0, SEEK_SET);
    Stream* s = stream_attach(fd, true, false, false, false);
    stream_set_buffer(s, 1 + data[0] % 64);  // small buffers cross more edges
    reset_run_records();
    run_control.end_hook = throw_run_ended;  // the reset takes it away
    settings.recover = data[0] % 3;
    try {
        int64_t start = find_header(false, s);
        if (start >= 0) {
            stream_seek(s, start, SEEK_SET);
            if (read_header(true, s, "FUZZ.EXE")) {
                for (int i = 0; i < 1000 && read_header(false, s, "FUZZ.EXE"); ++i) {
                    // Pass over the entry's data as the driver does.
                    if (header.compressed_size > 0) stream_seek(s, header.compressed_size, SEEK_CUR);
                }
            }
        }
    } catch (const RunEnded&) {
    }
    stream_close(s);
    return 0;
}
