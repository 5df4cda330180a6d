#include "frame/errors.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

#include "common/records.h"
#include "frame/output.h"
#include "frame/run.h"

const char msg_invalid_switch[] = "Invalid switch: %s";
const char msg_arg_table_overflow[] = "Arg table overflow";
const char msg_password_missing[] = "Password option missing";
const char msg_missing_filename[] = "Missing filename argument for %s";
const char msg_out_of_memory[] = "Out of memory";
const char msg_out_of_near_memory[] = "Out of near memory";
const char msg_header_crc[] = "Header CRC error!";
const char msg_crc_error[] = "CRC error!\n";
const char msg_disk_full[] = "Can't write file. Disk full?";
const char msg_cannot_open[] = "Can't open %s";
const char msg_not_archive[] = "%s is not an OBZ archive";
const char msg_bad_header[] = "Bad header";
const char msg_invalid_comment_header[] = "Invalid comment header";
const char msg_bad_volume_sequence[] = "Invalid multiple volume file sequence";
const char msg_read_error[] = "Can't read file or unexpected end of file";
const char msg_seek_error[] = "Can't seek to position %ld in file";
const char msg_signal_failed[] = "Signal failed";
const char msg_found_errors[] = "Found %5d error(s)!";

namespace {

struct CodeOf {
    const char* format;
    ErrorCode code;
};

const CodeOf fatal_codes[] = {
    {msg_invalid_switch, user_error},     {msg_arg_table_overflow, user_error},
    {msg_password_missing, user_error},   {msg_missing_filename, user_error},
    {msg_out_of_memory, no_memory},       {msg_out_of_near_memory, no_memory},
    {msg_header_crc, crc_error},          {msg_crc_error, crc_error},
    {msg_disk_full, disk_full},           {msg_cannot_open, cannot_open},
    {msg_not_archive, not_archive},
};

}  // namespace

ErrorCode error_exit_code(const char* format) {
    for (const CodeOf& c : fatal_codes)
        if (c.format == format) return c.code;
    return fatal;
}

void record_exit_code(int code) {
    if (totals.exit_code == 0) totals.exit_code = code;
}

void count_error() { ++totals.error_count; }

namespace {

void (*fatal_banner)() = nullptr;

}  // namespace

void set_fatal_banner(void (*show_banner)()) { fatal_banner = show_banner; }

void fatal_error(const char* format, ...) {
    if (fatal_banner) fatal_banner();
    va_list args;
    va_start(args, format);
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    va_end(args);
    msg_printf("\n%s\n", text.c_str());
    record_exit_code(error_exit_code(format));
    end_run(totals.exit_code);
}

namespace {

void* allocate(size_t bytes, const char* message) {
    void* p = std::calloc(bytes ? bytes : 1, 1);
    if (!p) fatal_error(message == msg_out_of_memory ? msg_out_of_memory : msg_out_of_near_memory);
    return p;
}

}  // namespace

void* alloc_near(size_t bytes) { return allocate(bytes, msg_out_of_near_memory); }
void* alloc_far(size_t bytes) { return allocate(bytes, msg_out_of_memory); }
void release_memory(void* p) { std::free(p); }
