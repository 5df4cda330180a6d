// In-process decoding: an entry's data in a real file as the archive
// stream, the run-wide records set as the header reader would set them, the
// decoded bytes caught in a file and the message stream captured.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/records.h"
#include "decode/bit_reader.h"
#include "decode/code_tables.h"
#include "decode/decode_context.h"
#include "decode/decode_entry.h"
#include "decode/huffman.h"
#include "decode/output_sink.h"
#include "decode/replay.h"
#include "format/crc32.h"
#include "frame/run.h"
#include "host/host.h"
#include "host/stream.h"
#include "support/harness.h"
#include "support/run_ended.h"

// Bits, most significant first, for hand-built streams.
struct Bits {
    Bytes out;
    uint64_t acc = 0;
    int count = 0;
    Bits& put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1u);
            if (++count == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                count = 0;
            }
        }
        return *this;
    }
    // A length in the 3-bit form: 0..6 as they are, 7 and above as 111, a 1
    // per step above 7, then 0.
    Bits& short_length(int len) {
        if (len < 7) return put(static_cast<uint32_t>(len), 3);
        put(7, 3);
        for (int i = 7; i < len; ++i) put(1, 1);
        return put(0, 1);
    }
    Bytes done() const {
        Bytes b = out;
        if (count) b.push_back(static_cast<uint8_t>(acc << (8 - count)));
        return b;
    }
};

// Captures what the module prints on its message stream during f.
inline std::string capture_messages(const std::function<void()>& f) {
    host_console_flush();
    fflush(stdout);
    int saved = dup(1);
    int fd = memfd_create("messages", 0);
    dup2(fd, 1);
    try {
        f();
    } catch (...) {
        host_console_flush();
        dup2(saved, 1);
        close(saved);
        close(fd);
        throw;
    }
    host_console_flush();
    dup2(saved, 1);
    close(saved);
    std::string text;
    off_t size = lseek(fd, 0, SEEK_END);
    text.resize(static_cast<size_t>(size));
    if (size > 0 && pread(fd, text.data(), text.size(), 0) != size) text.clear();
    close(fd);
    return text;
}

struct EntryCase {
    Bytes data;            // the entry's data as it stands in the archive
    size_t lead = 0;       // bytes of the file before the data
    Bytes trail;           // bytes after the data (the next header)
    int method = 1;
    int file_type = 0;
    int host_os = 0;
    uint32_t original_size = 0;
    int64_t compressed_size = -1;  // -1: the data's size
    uint32_t file_crc = 0;
    bool garbled = false;
    uint8_t modifier = 0;
    std::string password;
    int progress_mode = 1;  // quiet unless a test wants the indicator
    std::string debug_letters;
};

struct EntryResult {
    Bytes output;             // bytes handed to the sink's file
    std::string messages;
    int32_t compressed_left = 0;
    int64_t stream_pos = 0;   // archive stream position afterwards, from the data's start
    uint32_t crc = 0;
    size_t cursor = 0;
    BitReader bits{};
    bool ended = false;       // the run was ended (fatal error)
    int end_code = 0;
    int pauses = 0;           // seconds of bad-data pause requested
};

inline int& pause_seconds() {
    static int seconds = 0;
    return seconds;
}
inline void record_pause(int seconds) { pause_seconds() += seconds; }

// Takes what decoding left in ctx into r (data_start: the file offset of
// the entry's data, out_fd: the sink's file), then closes both streams and
// puts the hooks back.
inline void finish_entry_result(EntryResult& r, const DecodeContext& ctx, int out_fd, int64_t data_start) {
    r.compressed_left = ctx.compressed_left;
    r.stream_pos = stream_tell(archive_stream) - data_start;
    r.crc = crc32_value();
    r.cursor = ctx.cursor;
    r.bits = ctx.bits;
    r.pauses = pause_seconds();
    stream_flush(sink.file);
    off_t size = lseek(out_fd, 0, SEEK_END);
    r.output.resize(static_cast<size_t>(size));
    if (size > 0 && pread(out_fd, r.output.data(), r.output.size(), 0) != size) ADD_FAILURE();
    stream_close(sink.file);
    sink.file = nullptr;
    stream_close(archive_stream);
    archive_stream = nullptr;
    run_control.end_hook = nullptr;
    run_control.bad_data_pause = host_sleep_seconds;
}

// Runs one decoding function (decode_entry by default) over the case, with
// the context the run would make for it.
inline EntryResult run_entry(const EntryCase& c, void (*decoder)(DecodeContext&) = decode_entry,
                             bool text_sink = false) {
    reset_run_records();
    crc32_make_table();
    run_control.end_hook = throw_run_ended;
    run_control.bad_data_pause = record_pause;
    pause_seconds() = 0;
    settings.password = c.password;
    settings.garble = !c.password.empty();
    settings.progress_mode = c.progress_mode;
    settings.debug = !c.debug_letters.empty();
    settings.debug_letters = c.debug_letters;

    int in_fd = memfd_create("archive", 0);
    Bytes file(c.lead, 0x5A);
    file.insert(file.end(), c.data.begin(), c.data.end());
    file.insert(file.end(), c.trail.begin(), c.trail.end());
    if (!file.empty() && write(in_fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) ADD_FAILURE();
    lseek(in_fd, 0, SEEK_SET);
    archive_stream = stream_attach(in_fd, true, false, false, false);
    stream_seek(archive_stream, static_cast<int64_t>(c.lead), SEEK_SET);

    header.method = static_cast<int16_t>(c.method);
    header.file_type = static_cast<int16_t>(c.file_type);
    header.host_os = static_cast<uint8_t>(c.host_os);
    header.original_size = c.original_size;
    header.compressed_size = static_cast<int32_t>(c.compressed_size < 0 ? static_cast<int64_t>(c.data.size())
                                                                        : c.compressed_size);
    header.file_crc = c.file_crc;
    header.is_garbled = c.garbled;
    header.garble_modifier = c.modifier;

    int out_fd = memfd_create("output", 0);
    sink.file = stream_attach(out_fd, false, true, text_sink, false);
    DecodeContext ctx = entry_decode_context();

    EntryResult r;
    r.messages = capture_messages([&] {
        try {
            crc32_reset();
            decoder(ctx);
        } catch (const RunEnded& e) {
            r.ended = true;
            r.end_code = e.code;
        }
    });
    finish_entry_result(r, ctx, out_fd, static_cast<int64_t>(c.lead));
    return r;
}
