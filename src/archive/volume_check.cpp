#include "archive/volume_check.h"

#include <cstdio>
#include <memory>
#include <new>

#include "common/records.h"
#include "format/crc32.h"
#include "format/crc32_combine.h"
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

// A large volume is checked in pieces on several threads, each over its own
// piece, mapped (checked where the system keeps the bytes, without a copy)
// or read at its offsets: the check then costs a part of what reading the
// volume once costs. The pieces' CRCs are joined in order.
constexpr uint64_t threaded_check_from = uint64_t{64} << 20;
constexpr int max_check_threads = 8;

struct CheckPiece {
    HostHandle handle = -1;
    int64_t offset = 0;
    uint64_t length = 0;
    bool mappable = false;
    uint32_t crc = 0;
    bool whole = false;
};

// Only the running module's own file is mapped: the system keeps it from
// being written or cut while it runs, where a mapped file cut meanwhile
// would end the run with a fault on the bytes that went.
bool is_running_image(HostHandle handle) {
    FileId own, archive;
    return host_file_identity(host_own_path(nullptr), &own.device, &own.inode) &&
           host_handle_identity(handle, &archive.device, &archive.inode) && own == archive;
}

void check_piece(void* argument) {
    CheckPiece& piece = *static_cast<CheckPiece*>(argument);
    if (const unsigned char* mapped =
            piece.mappable ? host_map_read(piece.handle, piece.offset, piece.length) : nullptr) {
        uint32_t reg = crc32_start_register;
        for (uint64_t done = 0; done < piece.length;) {
            size_t n = piece.length - done < check_chunk ? static_cast<size_t>(piece.length - done) : check_chunk;
            reg = crc32_continue(reg, mapped + done, n);
            done += n;
        }
        host_unmap(mapped, piece.length);
        piece.crc = reg ^ 0xFFFFFFFFu;
        piece.whole = true;
        return;
    }
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[check_chunk]);
    if (!buffer) return;
    uint32_t reg = crc32_start_register;
    for (uint64_t done = 0; done < piece.length;) {
        size_t want = piece.length - done < check_chunk ? static_cast<size_t>(piece.length - done) : check_chunk;
        long n = host_read_at(piece.handle, buffer.get(), want, piece.offset + static_cast<int64_t>(done));
        if (n <= 0) return;
        reg = crc32_continue(reg, buffer.get(), static_cast<size_t>(n));
        done += static_cast<uint64_t>(n);
    }
    piece.crc = reg ^ 0xFFFFFFFFu;
    piece.whole = true;
}

// false when the pieces could not all be read (the stream then reads the
// volume itself, with the device dialogue on a failed read).
bool crc_on_threads(HostHandle handle, int64_t offset, uint64_t length, uint32_t* crc) {
    int threads = host_processor_count();
    if (threads > max_check_threads) threads = max_check_threads;
    if (threads < 2 || length < threaded_check_from || host_worker_mode() == HostWorkerMode::none) return false;
    CheckPiece pieces[max_check_threads];
    HostThread* running[max_check_threads] = {};
    const uint64_t step = length / static_cast<uint64_t>(threads);
    const bool mappable = is_running_image(handle);
    for (int i = 0; i < threads; ++i) {
        pieces[i].handle = handle;
        pieces[i].mappable = mappable;
        pieces[i].offset = offset + static_cast<int64_t>(step * static_cast<uint64_t>(i));
        pieces[i].length = i + 1 < threads ? step : length - step * static_cast<uint64_t>(i);
    }
    // The run takes the first piece itself; a thread that cannot be had
    // leaves its piece to the run too.
    for (int i = 1; i < threads; ++i) running[i] = host_thread_start(check_piece, &pieces[i]);
    check_piece(&pieces[0]);
    for (int i = 1; i < threads; ++i) {
        if (running[i]) host_thread_join(running[i]);
        else check_piece(&pieces[i]);
    }
    uint32_t joined = 0;
    for (int i = 0; i < threads; ++i) {
        if (!pieces[i].whole) return false;
        joined = i == 0 ? pieces[0].crc : crc32_combine(joined, pieces[i].crc, pieces[i].length);
    }
    *crc = joined;
    return true;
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
    const bool good = whole &&
                      (crc_on_threads(archive_stream->handle, start, r.volume_length, &crc) ||
                       crc_of_range(archive_stream, start, r.volume_length, &crc)) &&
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
