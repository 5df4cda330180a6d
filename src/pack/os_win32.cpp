// The packer's operating system on Windows (see os.h): mingw-w64 has the
// descriptor calls (open, read, write, lseek, close) but no reads and writes
// at an offset, no links and none of the POSIX open flags.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "pack/os.h"

namespace pack_os {

namespace {
// The most one _read or _write is given.
constexpr size_t largest_transfer = 0x40000000;
unsigned transfer_size(size_t count) { return static_cast<unsigned>(count > largest_transfer ? largest_transfer : count); }
}  // namespace

int open_input(const std::string& path, bool) { return ::_open(path.c_str(), _O_RDONLY | _O_BINARY); }

int open_for_reading(const std::string& path) { return ::_open(path.c_str(), _O_RDONLY | _O_BINARY); }

int open_for_writing(const std::string& path) { return ::_open(path.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY); }

int create_new(const std::string& path, unsigned mode, bool readable) {
    return ::_open(path.c_str(), (readable ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_EXCL | _O_BINARY,
                   static_cast<int>(mode & (_S_IREAD | _S_IWRITE)));
}

ssize_t read_at(int fd, void* buffer, size_t count, int64_t offset) {
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    return _read(fd, buffer, transfer_size(count));
}

ssize_t write_at(int fd, const void* buffer, size_t count, int64_t offset) {
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    return _write(fd, buffer, transfer_size(count));
}

void set_mode(int, unsigned) {}  // Windows keeps no mode bits

int link_status(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st); }

ssize_t read_link(const std::string&, char*, size_t) {
    errno = EINVAL;
    return -1;
}

bool is_link(unsigned) { return false; }

bool is_socket(unsigned) { return false; }

const bool status_identifies_files = false;

int64_t mtime_seconds_of(const struct stat& st) { return static_cast<int64_t>(st.st_mtime); }

uint32_t mtime_nanoseconds_of(const struct stat&) { return 0; }  // whole seconds there

bool local_time(int64_t seconds, struct tm* local) {
    time_t t = static_cast<time_t>(seconds);
    return localtime_s(local, &t) == 0;
}

int64_t utc_seconds_of(struct tm* utc) { return _mkgmtime(utc); }

bool narrow_names_are_utf8() { return false; }  // the narrow names there are in the ANSI code page

uint32_t upper_code_point(uint32_t code) { return code; }

void set_binary_files() { _fmode = _O_BINARY; }  // inputs and outputs are bytes, never text

// Not asked of the system: the program's own name (argv[0]) is taken.
std::string executable_path() { return std::string(); }

const bool is_windows = true;

// The console's own input, read as a line with echo off.
bool ask_password(std::string* password, std::string* error) {
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             0, nullptr);
    DWORD mode = 0;
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) {
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        *error = "-g without a password needs a console to ask for it";
        return false;
    }
    // Echo goes off before the prompt shows, so that nothing typed after
    // the prompt can be echoed.
    SetConsoleMode(in, (mode | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    const char prompt[] = "Password: ";
    DWORD n = 0;
    WriteConsoleA(out, prompt, sizeof prompt - 1, &n, nullptr);
    password->clear();
    char buffer[256];
    while (ReadConsoleA(in, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        password->append(buffer, n);
        if (password->back() == '\n') break;
    }
    SetConsoleMode(in, mode);
    WriteConsoleA(out, "\r\n", 2, &n, nullptr);
    CloseHandle(in);
    CloseHandle(out);
    while (!password->empty() && (password->back() == '\n' || password->back() == '\r')) password->pop_back();
    return true;
}

void catch_stop_signals(void (*handler)(int)) {
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
}

void write_error_now(const char* text, size_t size) { (void)!_write(2, text, static_cast<unsigned>(size)); }

void end_now(int code) { _exit(code); }

}  // namespace pack_os
