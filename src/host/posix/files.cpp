// The file services of the POSIX host: open with DOS sharing modes, read,
// write, seek, close, status, attributes, dates, directories, deletion and
// the free space of a file system.
//
// DOS rules that the host does not give by itself are kept here, so that they
// hold for every user, root included:
// - The DOS read-only bit is the absence of every write permission bit. A
//   file without write bits is never opened for writing nor deleted here,
//   whatever the process may do otherwise.
// - The hidden, system and archive bits are kept in the extended attribute
//   user.dos.attributes (one byte) where the file system holds user
//   attributes; elsewhere they are dropped. A file without that attribute
//   counts as changed since its last backup (archive bit set). A directory
//   keeps its read-only bit in the attribute too: on DOS that bit does not
//   stop files being made inside it, so it never touches the mode bits.
// - Sharing modes are emulated with open-file-description locks on reserved
//   bytes far beyond any real data; see "Sharing" below.
// - DOS device names as the last component of a path open host devices; see
//   "Devices" below.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format/dos_date.h"
#include "host/host.h"

std::string host_native_path(const std::string& path) {
    std::string native = path;
    for (char& c : native)
        if (c == '\\') c = '/';
    return native;
}

namespace {

// ---------------------------------------------------------------------------
// Device operations: a failed call that the user could mend goes to the retry
// dialogue; an interrupted one lets a pending Ctrl-Break act and is repeated.
// The fault seam is asked before every attempt, so that an injected fault
// meets the same dialogue as a real one.
template <class Call>
auto device_call(HostOp op, bool is_write, const std::string& path, Call call) -> decltype(call()) {
    for (;;) {
        decltype(call()) r;
        if (int e = host_injected_fault(op)) {
            errno = e;
            r = -1;
        } else {
            r = call();
        }
        if (r >= 0) return r;
        if (errno == EINTR) {
            if (host_break_pending()) host_act_on_break();
            continue;
        }
        int saved = errno;
        if (!host_device_error_retry(saved, is_write, path)) {
            errno = saved;
            return r;
        }
    }
}

// The path each open handle was opened with, for the retry dialogue.
std::vector<std::string>& handle_paths() {
    static std::vector<std::string> paths;
    return paths;
}

void remember_path(int fd, const std::string& path) {
    auto& paths = handle_paths();
    if (fd < 0) return;
    if (static_cast<size_t>(fd) >= paths.size()) paths.resize(static_cast<size_t>(fd) + 1);
    paths[static_cast<size_t>(fd)] = path;
}

const std::string& path_of(int fd) {
    static const std::string none;
    auto& paths = handle_paths();
    if (fd < 0 || static_cast<size_t>(fd) >= paths.size()) return none;
    return paths[static_cast<size_t>(fd)];
}

// ---------------------------------------------------------------------------
// DOS attributes kept in an extended attribute.
constexpr const char* attribute_name = "user.dos.attributes";

// The stored byte, or -1 when there is none (or the file system keeps none).
int stored_attributes(const std::string& native) {
    unsigned char value = 0;
    ssize_t n = getxattr(native.c_str(), attribute_name, &value, 1);
    return n == 1 ? value : -1;
}

void store_attributes(const std::string& native, unsigned char value) {
    // ENOTSUP (no user attributes here) and the like: the bits are dropped.
    setxattr(native.c_str(), attribute_name, &value, 1, 0);
}

// A file written to changes since its last backup: its archive bit is set.
void mark_written(int fd) {
    unsigned char value = 0;
    if (fgetxattr(fd, attribute_name, &value, 1) == 1 && !(value & 0x20)) {
        value |= 0x20;
        fsetxattr(fd, attribute_name, &value, 1, 0);
    }
}

bool has_write_bits(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

// ---------------------------------------------------------------------------
// Sharing. Every opener that uses a sharing mode holds shared locks on up to
// four reserved bytes of the file, one for each of: it reads, it writes, it
// denies reading to others, it denies writing to others. An open is refused
// when what it wants is denied by another opener, or when what it denies is
// already done by another opener, as DOS does. A lock test sees only the
// locks of other open file descriptions, so the module's own earlier opens of
// the same file count as others, again as on DOS.
//
// The opener takes its own marks before it looks at the others, so that of
// two opens racing each other at worst both are refused, never both let in.
// Locks go when the handle is closed (or the process ends).
constexpr off_t mark_base = static_cast<off_t>(1) << 62;
enum Mark { mark_reads = 0, mark_writes = 1, mark_denies_read = 2, mark_denies_write = 3 };

bool take_mark(int fd, Mark m) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = mark_base + m;
    fl.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool marked_by_another(int fd, Mark m) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;  // conflicts with any lock held elsewhere
    fl.l_whence = SEEK_SET;
    fl.l_start = mark_base + m;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

// Takes the marks of this open and tells whether the sharing rules allow it.
// A file system without locks lets every open in.
bool sharing_allows(int fd, HostAccess access, HostShare share) {
    if (share == share_compat) return true;
    bool reads = (access & access_read) != 0;
    bool writes = (access & access_write) != 0;
    bool denies_read = share == share_deny_all;
    bool denies_write = share == share_deny_write || share == share_deny_all;
    // Nobody takes exclusive locks on the marks, so a shared one is refused
    // only where the file system keeps no locks: every open is let in there.
    if ((reads && !take_mark(fd, mark_reads)) || (writes && !take_mark(fd, mark_writes)) ||
        (denies_read && !take_mark(fd, mark_denies_read)) || (denies_write && !take_mark(fd, mark_denies_write)))
        return true;
    if (reads && marked_by_another(fd, mark_denies_read)) return false;
    if (writes && marked_by_another(fd, mark_denies_write)) return false;
    if (denies_read && marked_by_another(fd, mark_reads)) return false;
    if (denies_write && marked_by_another(fd, mark_writes)) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Devices. The DOS device names stand for these host devices:
//   CON          the controlling terminal (/dev/tty); without one, standard
//                output (writing) or standard input (reading) when that is a
//                character device, else the null device;
//   NUL          /dev/null;
//   PRN, LPT1-3, AUX, COM1-4
//                /dev/null: this host attaches no printer and no serial line
//                to the module, so their output is discarded, as on a DOS
//                machine whose device driver accepts and drops it.
// Every one of them is a character device, so the callers treat it as one.
// 0 none, 1 CON, 2 one of the others.
int device_kind(const std::string& path) {
    std::string name = host_dos_device_name(path);
    if (name.empty()) return 0;
    return name == "CON" ? 1 : 2;
}

bool is_char_fd(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

int open_device(int kind, HostAccess access) {
    int flags = (access == access_read ? O_RDONLY : access == access_write ? O_WRONLY : O_RDWR) | O_CLOEXEC;
    if (kind == 1) {
        int fd = open("/dev/tty", flags | O_NOCTTY);
        if (fd >= 0) return fd;
        int standard = access == access_read ? 0 : 1;
        if (is_char_fd(standard)) return fcntl(standard, F_DUPFD_CLOEXEC, 3);
    }
    return open("/dev/null", flags);
}

// ---------------------------------------------------------------------------
// DOS date-time (local time) and host time.
time_t local_time_of(uint32_t dos) {
    DosDateTime d = dos_date_time_unpack(dos);
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

uint32_t dos_time_of(time_t t) {
    struct tm tm;
    if (!localtime_r(&t, &tm)) return dos_time_earliest;
    return dos_date_time_pack({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

}  // namespace

// ---------------------------------------------------------------------------
HostHandle host_open(const std::string& path, HostAccess access, HostCreate create, HostShare share) {
    bool writes = (access & access_write) != 0;
    if (int kind = device_kind(path)) {
        int fd = device_call(HostOp::open, writes, path, [&] { return open_device(kind, access); });
        remember_path(fd, path);
        return fd;
    }
    std::string native = host_native_path(path);
    struct stat st;
    if (stat(native.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {  // DOS opens no directory
            errno = EISDIR;
            return -1;
        }
        if (writes && S_ISREG(st.st_mode) && !has_write_bits(st.st_mode)) {
            errno = EACCES;  // the read-only bit
            return -1;
        }
    }
    // A writer opens for reading too, so that it can hold its sharing marks.
    int flags = (writes ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (create != create_none) flags |= O_CREAT;
    int fd = device_call(HostOp::open, writes, path, [&] { return open(native.c_str(), flags, 0666); });
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
        (writes && S_ISREG(st.st_mode) && !has_write_bits(st.st_mode))) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    if (!sharing_allows(fd, access, share)) {
        close(fd);
        errno = EACCES;  // a sharing violation
        return -1;
    }
    // Truncation waits for the sharing check, so a refused open changes nothing.
    if (create == create_truncate && S_ISREG(st.st_mode) && st.st_size > 0 && ftruncate(fd, 0) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    if (writes) mark_written(fd);
    remember_path(fd, path);
    return fd;
}

long host_read(HostHandle h, void* buffer, size_t count) {
    return device_call(HostOp::read, false, path_of(h), [&] { return static_cast<long>(read(h, buffer, count)); });
}

long host_write(HostHandle h, const void* buffer, size_t count) {
    return device_call(HostOp::write, true, path_of(h), [&] { return static_cast<long>(write(h, buffer, count)); });
}

int64_t host_seek(HostHandle h, int64_t offset, int whence) {
    return static_cast<int64_t>(lseek(h, static_cast<off_t>(offset), whence));
}

int host_close(HostHandle h) {
    if (h < 0) return -1;
    remember_path(h, std::string());
    return close(h) == 0 ? 0 : -1;
}

bool host_is_char_device(HostHandle h) { return h >= 0 && is_char_fd(h); }

int host_set_handle_time(HostHandle h, uint32_t dos_date_time) {
    time_t t = local_time_of(dos_date_time);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = t;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return futimens(h, times) == 0 ? 0 : -1;
}

// A dangling symbolic link is a name that exists too.
bool host_path_exists(const std::string& path) {
    if (path.empty()) return false;
    std::string native = host_native_path(path);
    struct stat st;
    return stat(native.c_str(), &st) == 0 || lstat(native.c_str(), &st) == 0;
}

int host_file_info(const std::string& path, HostFileInfo* info) {
    if (path.empty()) return -1;
    std::string native = host_native_path(path);
    struct stat st;
    if (stat(native.c_str(), &st) != 0) return -1;
    info->size = static_cast<int64_t>(st.st_size);
    info->dos_date_time = dos_time_of(st.st_mtime);
    info->is_directory = S_ISDIR(st.st_mode);
    int stored = stored_attributes(native);
    uint16_t attributes = 0;
    if (info->is_directory) {
        attributes = 0x10;
        if (stored >= 0) attributes |= static_cast<uint16_t>(stored & 0x27);
    } else {
        if (!has_write_bits(st.st_mode)) attributes |= 0x01;
        attributes |= static_cast<uint16_t>(stored >= 0 ? (stored & 0x26) : 0x20);
    }
    info->dos_attributes = attributes;
    return 0;
}

int host_set_attributes(const std::string& path, uint16_t dos_attributes) {
    if (path.empty()) return -1;
    std::string native = host_native_path(path);
    struct stat st;
    if (stat(native.c_str(), &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) {
        store_attributes(native, static_cast<unsigned char>(dos_attributes & 0x27));
        return 0;
    }
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = mode;
    if (dos_attributes & 0x01)
        wanted &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else if (!has_write_bits(mode))
        wanted |= S_IWUSR;
    if (wanted != mode && chmod(native.c_str(), wanted) != 0) return -1;
    store_attributes(native, static_cast<unsigned char>(dos_attributes & 0x26));
    return 0;
}

int host_make_directory(const std::string& path) {
    std::string native = host_native_path(path);
    return device_call(HostOp::make_directory, true, path, [&] { return mkdir(native.c_str(), 0777); }) == 0 ? 0
                                                                                                            : -1;
}

int host_delete(const std::string& path) {
    std::string native = host_native_path(path);
    struct stat st;
    if (lstat(native.c_str(), &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if (S_ISREG(st.st_mode) && !has_write_bits(st.st_mode)) {
        errno = EACCES;  // the read-only bit
        return -1;
    }
    return unlink(native.c_str()) == 0 ? 0 : -1;
}

// The file system that holds path: the nearest directory along it that exists.
int host_disk_info(const std::string& path, HostDiskInfo* info) {
    std::string native = host_native_path(path);
    struct statvfs vfs;
    for (;;) {
        std::string probe = native.empty() ? "." : native;
        if (statvfs(probe.c_str(), &vfs) == 0) break;
        if (native.empty() || native == "/") return -1;
        while (!native.empty() && native.back() == '/') native.pop_back();
        size_t slash = native.find_last_of('/');
        if (slash == std::string::npos)
            native.clear();
        else
            native.resize(slash == 0 ? 1 : slash);
    }
    uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    info->available_bytes = static_cast<uint64_t>(vfs.f_bavail) * unit;
    info->total_bytes = static_cast<uint64_t>(vfs.f_blocks) * unit;
    info->cluster_bytes = static_cast<uint32_t>(unit);
    return 0;
}

// A host without drive labels keeps the label of its one drive, the current
// one, in the file ".volume-label" of the current directory: the label text
// and a line end, dated with the label's date and time. The file is written
// aside and renamed over the old one, so a label is replaced whole and never
// written through a link. A drive letter names no drive here: it fails.
int host_set_volume_label(const std::string& label, char drive_letter, uint32_t dos_date_time) {
    if (drive_letter != 0) {
        errno = ENODEV;
        return -1;
    }
    static const char* const final_name = ".volume-label";
    std::string temp = std::string(final_name) + "." + std::to_string(getpid());
    unlink(temp.c_str());
    HostHandle h = host_open(temp, access_write, create_truncate, share_compat);
    if (h < 0) return -1;
    std::string text = label + "\n";
    bool ok = host_write(h, text.data(), text.size()) == static_cast<long>(text.size());
    ok = host_set_handle_time(h, dos_date_time) == 0 && ok;
    ok = host_close(h) == 0 && ok;
    if (ok && rename(temp.c_str(), final_name) == 0) return 0;
    unlink(temp.c_str());
    return -1;
}
