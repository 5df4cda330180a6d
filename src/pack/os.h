// The operating system as the packer meets it: every call that differs
// between POSIX and Windows goes through here, defined by os_posix.cpp or
// os_win32.cpp (CMake builds the one of the target). The descriptors are the
// C library's on both (open, read, write, fstat, close work on them; the
// Windows build opens them in binary mode, see set_binary_files).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace pack_os {

// Opens. Each gives a descriptor, or -1 with errno set.
// An input to read: the open does not wait (a FIFO cannot hold the run up),
// and a link is not followed unless asked (where the system has links).
int open_input(const std::string& path, bool follow_links);
int open_for_reading(const std::string& path);
// An existing file (or device) written from its start, truncated.
int open_for_writing(const std::string& path);
// A new file, never one that exists (EEXIST then); read back too if asked.
int create_new(const std::string& path, unsigned mode, bool readable);

// Reads and writes at an offset. On Windows they move the descriptor's
// position, which is right for the packer: one thread reads each input,
// one writes each volume.
ssize_t read_at(int fd, void* buffer, size_t count, int64_t offset);
ssize_t write_at(int fd, const void* buffer, size_t count, int64_t offset);
// The permission bits of an open file (nothing on Windows, which keeps none).
void set_mode(int fd, unsigned mode);

// Links. Windows has none to store: the status of a link is that of its
// target, and no mode is a link.
int link_status(const std::string& path, struct stat* st);
ssize_t read_link(const std::string& path, char* buffer, size_t size);
bool is_link(unsigned mode);
bool is_socket(unsigned mode);

// Whether st_dev and st_ino name one file (Windows' stat gives no inode).
extern const bool status_identifies_files;
// A file's modification time in seconds since 1970 and nanoseconds.
int64_t mtime_seconds_of(const struct stat& st);
uint32_t mtime_nanoseconds_of(const struct stat& st);

// Time: local broken-down time of seconds since 1970 (false when it has
// none), and seconds since 1970 of a broken-down UTC time (-1 when none).
bool local_time(int64_t seconds, struct tm* local);
int64_t utc_seconds_of(struct tm* utc);

// Names: whether the narrow names of the system are UTF-8, and the upper
// case of a code point by the C library's Unicode tables (the code point
// itself where there are none).
bool narrow_names_are_utf8();
uint32_t upper_code_point(uint32_t code);

// obzpack's process: files in binary mode; the path of the running
// executable ("" when the system does not tell); whether the system is
// Windows.
void set_binary_files();
std::string executable_path();
extern const bool is_windows;

// Asks for a password on the terminal (the console on Windows) with its
// echo off. False with the reason when there is none to ask on.
bool ask_password(std::string* password, std::string* error);

// The signals that stop a run (SIGINT, SIGTERM, and SIGHUP where there is
// one) go to handler; a write past the file-size limit fails with its
// reason instead of ending the process, so that the output is cleaned up.
void catch_stop_signals(void (*handler)(int));
// What a signal handler may do: write to the standard error and end the
// process at once, without the exit handlers.
void write_error_now(const char* text, size_t size);
[[noreturn]] void end_now(int code);

}  // namespace pack_os
