// The decoding driver: the stored copy or the decoder of methods 1 to 3, the
// output sink with its text conversion, the progress indicator and the debug
// reports of time and memory.
#include "decode/decode_entry.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/records.h"
#include "decode/ahead.h"
#include "decode/garble.h"
#include "decode/huffman.h"
#include "decode/skip.h"
#include "format/crc32.h"
#include "frame/console.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "frame/ratio.h"
#include "frame/run.h"
#include "host/host.h"
#include "host/stream.h"

int32_t progress_total = 0;
int32_t progress_last = 0;

namespace {

constexpr size_t stored_buffer_size = 24576;
// Decoded bytes between two updates of the percentage.
constexpr int32_t progress_step = 20480;
constexpr const char* five_backspaces = "\b\b\b\b\b";
constexpr const char* ten_backspaces = "\b\b\b\b\b\b\b\b\b\b";

bool debug_letter(char letter) {
    return settings.debug && settings.debug_letters.find(letter) != std::string::npos;
}

}  // namespace

void decode_entry() {
    progress_total = static_cast<int32_t>(header.original_size);
    crc32_reset();
    // An entry that takes a while shows its announcement before decoding;
    // a small one is done before the line could be read.
    if (progress_total < 0 || progress_total >= progress_step) host_console_show();
    bool timed = debug_letter('t');
    uint32_t started = timed ? ticks_now() : 0;
    if (header.file_type == type_binary || header.file_type == type_text) {
        if (header.method == 0) copy_stored();
        else if (!ahead_replay()) decode_huffman();
    }
    show_progress(progress_total);
    skip_entry_data();
    if (timed) msg_printf("%6ld ticks, ", static_cast<long>(static_cast<int32_t>(ticks_now() - started)));
}

void copy_stored() {
    // Every byte of the buffer is read into before it is used: no zero fill.
    ScopedMemory<uint8_t> memory(static_cast<uint8_t*>(alloc_near(stored_buffer_size, false)));
    uint8_t* buffer = memory.get();
    report_memory();
    int32_t done = 0;
    show_progress(0);
    // The first read ends on a 4096-byte boundary of the archive file, so
    // that every later read starts on one.
    int64_t here = stream_tell(archive_stream);
    int32_t chunk = static_cast<int32_t>(4096 - (here % 4096));
    if (header.compressed_size < chunk) chunk = header.compressed_size;
    while (header.compressed_size > 0) {
        if (stream_read(archive_stream, buffer, static_cast<size_t>(chunk)) != static_cast<size_t>(chunk))
            fatal_error(msg_read_error);
        if (header.is_garbled) ungarble_buffer(buffer, static_cast<size_t>(chunk));
        done += chunk;
        show_progress(done);
        header.compressed_size -= chunk;
        sink_write(buffer, static_cast<size_t>(chunk));
        chunk = header.compressed_size < static_cast<int32_t>(stored_buffer_size)
                    ? header.compressed_size
                    : static_cast<int32_t>(stored_buffer_size);
    }
}

void sink_write(const uint8_t* bytes, size_t count) {
    crc32_update(bytes, count);
    sink_put(bytes, count);
}

void sink_put(const uint8_t* bytes, size_t count) {
    if (!sink.file) return;
    if (header.file_type == type_text && header.host_os != 0) {
        // Text from other systems: the eighth bit is cleared on the way out;
        // the CRC above covers the bytes as decoded. Every byte must reach
        // the file, a character device included.
        uint8_t converted[4096];
        while (count > 0) {
            size_t n = count < sizeof converted ? count : sizeof converted;
            for (size_t i = 0; i < n; ++i) converted[i] = static_cast<uint8_t>(bytes[i] & 0x7F);
            if (stream_write(sink.file, converted, n) != n) fatal_error(msg_disk_full);
            bytes += n;
            count -= n;
        }
        return;
    }
    // A device that fails a write is as full as a disk.
    if (stream_write(sink.file, bytes, count) != count) fatal_error(msg_disk_full);
}

void show_progress(int32_t done) {
    // Lets a pending Ctrl-Break act, as the console's input-status poll
    // does; the indicator does not need the keyboard's state, so this costs
    // no system call.
    if (host_break_pending()) host_act_on_break();
    int mode = settings.progress_mode;
    if (mode != 0 && mode != 2) return;
    if (done == 0) progress_last = -2000000;
    if (progress_total < 0) {
        if (done == 0) msg_printf("          %s", ten_backspaces);
        msg_printf("%10ld%s", static_cast<long>(done), ten_backspaces);
        host_console_show();
        return;
    }
    if (mode != 0) return;
    if (done == 0) {
        msg_write("     \b\b\b\b\b   0%\b\b\b\b\b");
        return;
    }
    if (static_cast<int64_t>(done) < static_cast<int64_t>(progress_last) + progress_step) return;
    progress_last = done;
    int percent = static_cast<int>(ratio_permille(done, progress_total) / 10);
    if (percent >= 0 && percent <= 9999) {
        // "%4d%%" and five backspaces, put together here: once per window.
        char field[] = "    %\b\b\b\b\b";
        int at = 3;
        do {
            field[at--] = static_cast<char>('0' + percent % 10);
            percent /= 10;
        } while (percent > 0);
        msg_write(std::string_view(field, sizeof field - 1));
    } else {
        msg_printf("%4d%%%s", percent, five_backspaces);
    }
    // The steps of an entry that takes a while are shown as they come; the
    // last one is followed by the entry's result at once.
    if (done < progress_total && progress_total >= progress_step) host_console_show();
}

void report_memory() {
    if (!debug_letter('v')) return;
    uint64_t free_bytes = host_free_memory();
    unsigned near_free = free_bytes > 0xFFFF ? 0xFFFFu : static_cast<unsigned>(free_bytes);
    unsigned long far_free = free_bytes > 0x7FFFFFFF ? 0x7FFFFFFFul : static_cast<unsigned long>(free_bytes);
    msg_printf("(near=%5u, far=%6lu) ", near_free, far_free);
}
