#include "frame/errors.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

#include "common/records.h"
#include "frame/output.h"
#include "frame/run.h"
#include "host/host.h"

namespace {

struct CodeOf {
    const char* format;
    ErrorCode code;
};

const CodeOf fatal_codes[] = {
    {msg_invalid_switch, ErrorCode::user_error},     {msg_arg_table_overflow, ErrorCode::user_error},
    {msg_password_missing, ErrorCode::user_error},   {msg_missing_filename, ErrorCode::user_error},
    {msg_out_of_memory, ErrorCode::no_memory},       {msg_out_of_near_memory, ErrorCode::no_memory},
    {msg_header_crc, ErrorCode::crc_error},          {msg_crc_error, ErrorCode::crc_error},
    {msg_disk_full, ErrorCode::disk_full},           {msg_cannot_open, ErrorCode::cannot_open},
    {msg_not_archive, ErrorCode::not_archive},
    {msg_volume_incomplete, ErrorCode::damaged_volume}, {msg_volume_damaged, ErrorCode::damaged_volume},
    {msg_startup_missing, ErrorCode::startup_missing}, {msg_startup_failed, ErrorCode::startup_failed},
};

}  // namespace

ErrorCode error_exit_code(const char* format) {
    for (const CodeOf& c : fatal_codes)
        if (c.format == format) return c.code;
    return ErrorCode::fatal;
}

void record_exit_code(ErrorCode code) {
    // Zero means nothing is recorded yet, so recording ok leaves the place open for a later code.
    if (totals.exit_code == 0) totals.exit_code = exit_value(code);
}

void count_error() { ++totals.error_count; }

void set_fatal_banner(void (*show_banner)()) { run_control.fatal_banner = show_banner; }

void fatal_error(const char* format, ...) {
    // Writes still in flight come first: a failure among them ends the run
    // before this.
    host_settle_writes();
    if (run_control.fatal_banner) run_control.fatal_banner();
    va_list args;
    va_start(args, format);
    std::string text = format_text_v(format, args);
    va_end(args);
    msg_printf("\n%s\n", text.c_str());
    record_exit_code(error_exit_code(format));
    // An earlier code wins: with 1 already recorded, a full disk ends the run with 1, not 5.
    end_run(totals.exit_code);
}

namespace {

void* allocate(size_t bytes, bool zero_fill) {
    // malloc(0) may return null, which the callers would report as memory running out.
    if (bytes == 0) bytes = 1;
    return zero_fill ? std::calloc(bytes, 1) : std::malloc(bytes);
}

}  // namespace

void* alloc_near(size_t bytes, bool zero_fill) {
    void* p = allocate(bytes, zero_fill);
    if (!p) fatal_error(msg_out_of_near_memory);
    return p;
}

void* alloc_far(size_t bytes, bool zero_fill) {
    void* p = allocate(bytes, zero_fill);
    if (!p) fatal_error(msg_out_of_memory);
    return p;
}
void release_memory(void* p) { std::free(p); }
