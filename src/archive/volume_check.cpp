#include "archive/volume_check.h"

#include <cstdio>

#include "common/records.h"
#include "format/crc32.h"
#include "frame/console.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "host/host.h"
#include "host/stream.h"

namespace {

constexpr size_t check_chunk = size_t{1} << 20;

// The CRC-32 of length bytes of the stream from offset, false when they
// cannot all be read. The stream is left at offset.
bool crc_of_range(Stream* s, int64_t offset, uint64_t length, uint32_t* crc) {
    ScopedMemory<unsigned char> buffer(static_cast<unsigned char*>(alloc_far(check_chunk, false)));
    uint32_t reg = crc32_start_register;
    bool whole = stream_seek(s, offset, SEEK_SET) == 0;
    for (uint64_t done = 0; whole && done < length;) {
        size_t want = length - done < check_chunk ? static_cast<size_t>(length - done) : check_chunk;
        size_t n = stream_read(s, buffer.get(), want);
        if (n == 0) whole = false;
        reg = crc32_continue(reg, buffer.get(), n);
        done += n;
        if ((done & 0x3FFFFFF) < n) poll_break();
    }
    stream_seek(s, offset, SEEK_SET);
    *crc = reg ^ 0xFFFFFFFFu;
    return whole;
}

}  // namespace

void take_archive_record() {
    if (header.archive_state == RecordState::damaged) {
        // Nothing of it is used: no volume check, no startup program.
        msg_printf("Warning! Damaged archive record ignored\n");
        record_exit_code(ErrorCode::warning);
    }
    if (!volume.later_volume) {
        volume.startup_program = header.archive.program;
        volume.startup_arguments = header.archive.arguments;
    }
}

void check_volume() {
    const ArchiveRecord& r = header.archive;
    if (header.archive_state != RecordState::good || !r.has_volume_check) return;
    if (settings.command != 'X' && settings.command != 'T') return;
    const int64_t start = header.main_header_end;
    const int64_t size = stream_size(archive_stream);
    const bool whole = size >= start && static_cast<uint64_t>(size - start) >= r.volume_length;
    uint32_t crc = 0;
    const bool good = whole && crc_of_range(archive_stream, start, r.volume_length, &crc) &&
                      crc == r.volume_crc;
    if (good) return;
    const char* message = whole ? msg_volume_damaged : msg_volume_incomplete;
    const std::string name = shown_name(volume.volume_name);
    if (settings.command == 'X' && !settings.recover) fatal_error(message, name.c_str());
    msg_printf(message, name.c_str());
    msg_printf("\n");
    record_exit_code(ErrorCode::damaged_volume);
    count_error();
}
