// Fatal errors, exit codes and the recording rule.
//
// Every fatal condition goes through fatal_error: banner (once), a newline,
// the message, a newline, the exit code recorded unless one is already
// recorded, then the run ends through the exit handler. Problems with one
// entry are not fatal: their Part prints a reason, counts an error and may
// record a code.
#pragma once

#include <cstddef>

enum ErrorCode {
    ok = 0,
    warning = 1,
    fatal = 2,
    crc_error = 3,
    disk_full = 5,
    cannot_open = 6,
    user_error = 7,
    no_memory = 8,
    not_archive = 9,
};

// The fatal message formats; error_exit_code looks them up by identity.
extern const char msg_invalid_switch[];       // "Invalid switch: %s"
extern const char msg_arg_table_overflow[];   // "Arg table overflow"
extern const char msg_password_missing[];     // "Password option missing"
extern const char msg_missing_filename[];     // "Missing filename argument for %s"
extern const char msg_out_of_memory[];        // "Out of memory"
extern const char msg_out_of_near_memory[];   // "Out of near memory"
extern const char msg_header_crc[];           // "Header CRC error!"
extern const char msg_crc_error[];            // "CRC error!\n"
extern const char msg_disk_full[];            // "Can't write file. Disk full?"
extern const char msg_cannot_open[];          // "Can't open %s"
extern const char msg_not_archive[];          // "%s is not an OBZ archive"
extern const char msg_bad_header[];           // "Bad header"
extern const char msg_invalid_comment_header[];  // "Invalid comment header"
extern const char msg_bad_volume_sequence[];  // "Invalid multiple volume file sequence"
extern const char msg_read_error[];           // "Can't read file or unexpected end of file"
extern const char msg_seek_error[];           // "Can't seek to position %ld in file"
extern const char msg_signal_failed[];        // "Signal failed"
extern const char msg_found_errors[];         // "Found %5d error(s)!"

[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The banner that fatal_error shows first (the command-line layer registers
// its own); none until one is registered.
void set_fatal_banner(void (*show_banner)());
ErrorCode error_exit_code(const char* format);

// The recording rule: a code is stored only while no code is stored.
void record_exit_code(int code);
// One more non-fatal error.
void count_error();

// One allocator, two messages: near buffers report "Out of near memory",
// far ones "Out of memory". Zero-filled. Released with release_memory.
void* alloc_near(size_t bytes);
void* alloc_far(size_t bytes);
void release_memory(void* p);
