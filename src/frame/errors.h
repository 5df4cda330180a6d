// Fatal errors, exit codes and the recording rule.
//
// Every fatal condition goes through fatal_error: banner (once), a newline,
// the message, a newline, the exit code recorded unless one is already
// recorded, then the run ends through the exit handler. Problems with one
// entry are not fatal: their Part prints a reason, counts an error and may
// record a code.
#pragma once

#include <cstddef>
#include <memory>

#include "frame/exit_codes.h"

// The fatal message formats; error_exit_code looks them up by identity (an
// inline variable has one address in the whole program).
inline constexpr char msg_invalid_switch[] = "Invalid switch: %s";
inline constexpr char msg_arg_table_overflow[] = "Arg table overflow";
inline constexpr char msg_password_missing[] = "Password option missing";
inline constexpr char msg_missing_filename[] = "Missing filename argument for %s";
inline constexpr char msg_out_of_memory[] = "Out of memory";
inline constexpr char msg_out_of_near_memory[] = "Out of near memory";
inline constexpr char msg_header_crc[] = "Header CRC error!";
inline constexpr char msg_crc_error[] = "CRC error!\n";
inline constexpr char msg_disk_full[] = "Can't write file. Disk full?";
inline constexpr char msg_cannot_open[] = "Can't open %s";
inline constexpr char msg_not_archive[] = "%s is not an OBZ archive";
inline constexpr char msg_bad_header[] = "Bad header";
inline constexpr char msg_invalid_comment_header[] = "Invalid comment header";
inline constexpr char msg_bad_volume_sequence[] = "Invalid multiple volume file sequence";
inline constexpr char msg_read_error[] = "Can't read file or unexpected end of file";
inline constexpr char msg_seek_error[] = "Can't seek to position %ld in file";
inline constexpr char msg_signal_failed[] = "Signal failed";
inline constexpr char msg_found_errors[] = "Found %5d error(s)!";
inline constexpr char msg_volume_incomplete[] = "%s is incomplete: the archive in it is cut short";
inline constexpr char msg_volume_damaged[] = "%s is damaged: it differs from the archive that was packed";
inline constexpr char msg_startup_missing[] = "Startup program %s is missing";
inline constexpr char msg_startup_failed[] = "Can't start %s";

[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The banner that fatal_error shows first (the command-line layer registers
// its own); none until one is registered.
void set_fatal_banner(void (*show_banner)());
ErrorCode error_exit_code(const char* format);

// The recording rule: a code is stored only while no code is stored.
void record_exit_code(ErrorCode code);
// One more non-fatal error.
void count_error();

// One allocator, two messages: near buffers report "Out of near memory",
// far ones "Out of memory". Zero-filled, or with zero_fill false for memory
// that is written before it is read. Released with release_memory.
void* alloc_near(size_t bytes, bool zero_fill = true);
void* alloc_far(size_t bytes, bool zero_fill = true);
void release_memory(void* p);

// Memory from alloc_near or alloc_far that is released on every way out of
// the scope that holds it (a test's end_run hook ends a run by throwing).
struct ReleaseMemory {
    void operator()(void* p) const { release_memory(p); }
};
template <class T>
using ScopedMemory = std::unique_ptr<T[], ReleaseMemory>;
