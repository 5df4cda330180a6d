// The POSIX file calls of the packer, for a Windows build: mingw-w64 has the
// descriptor calls (open, read, write, lseek, close) but not reads and
// writes at an offset, links, or the open flags below. A Windows packer has
// no symbolic links to store (lstat is stat there, and no mode is a link),
// and its descriptors are opened in binary mode (obzpack's main sets that).
// The reads and writes at an offset move the descriptor's position, which
// is right for the packer: one thread reads each input, one writes each
// volume.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#ifdef _WIN32
#include <io.h>

#include <cerrno>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef S_ISLNK
#define S_ISLNK(mode) false
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(mode) false
#endif

inline ssize_t pread(int fd, void* buffer, size_t count, int64_t offset) {
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    return _read(fd, buffer, static_cast<unsigned>(count > 0x40000000 ? 0x40000000 : count));
}
inline ssize_t pwrite(int fd, const void* buffer, size_t count, int64_t offset) {
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    return _write(fd, buffer, static_cast<unsigned>(count > 0x40000000 ? 0x40000000 : count));
}
inline int lstat(const char* path, struct stat* st) { return stat(path, st); }
inline ssize_t readlink(const char*, char*, size_t) {
    errno = EINVAL;
    return -1;
}
inline int fchmod(int, int) { return 0; }  // Windows keeps no mode bits
#endif

// Whether st_dev and st_ino name one file (Windows' stat gives no inode).
#ifdef _WIN32
constexpr bool stat_identifies_files = false;
#else
constexpr bool stat_identifies_files = true;
#endif

// A file's modification time in seconds and nanoseconds since 1970.
inline int64_t mtime_seconds_of(const struct stat& st) {
#ifdef _WIN32
    return static_cast<int64_t>(st.st_mtime);
#else
    return static_cast<int64_t>(st.st_mtim.tv_sec);
#endif
}
inline uint32_t mtime_nanoseconds_of(const struct stat& st) {
#ifdef _WIN32
    (void)st;
    return 0;  // whole seconds there
#else
    return static_cast<uint32_t>(st.st_mtim.tv_nsec);
#endif
}
