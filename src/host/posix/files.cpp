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
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format/code_page_437.h"
#include "format/dos_date.h"
#include "host/dos_device_name.h"
#include "host/host.h"
#include "host/posix/files_internal.h"
#include "host/posix/posix_host.h"
#include "host/posix/system.h"

std::string host_native_path(const std::string& path) {
    std::string native = path;
    for (char& c : native)
        if (c == '\\') c = '/';
    return native;
}

namespace posix_files {

// ---------------------------------------------------------------------------
// What is known about each open handle, by descriptor number.
namespace {
std::vector<HandleRecord>& handle_records() {
    static std::vector<HandleRecord> records;
    return records;
}
}  // namespace

void remember_handle(int fd, const HandleRecord& record) {
    auto& records = handle_records();
    if (fd < 0) return;
    if (static_cast<size_t>(fd) >= records.size()) records.resize(static_cast<size_t>(fd) + 1);
    records[static_cast<size_t>(fd)] = record;
}

void forget_handle(int fd) {
    auto& records = handle_records();
    if (fd < 0 || static_cast<size_t>(fd) >= records.size()) return;
    // Cleared, but the next handle of that number reuses the path's room.
    HandleRecord& record = records[static_cast<size_t>(fd)];
    std::string room = std::move(record.path);
    room.clear();
    record = HandleRecord{};
    record.path = std::move(room);
}

HandleRecord* handle_record(int fd) {
    auto& records = handle_records();
    if (fd < 0 || static_cast<size_t>(fd) >= records.size()) return nullptr;
    HandleRecord* record = &records[static_cast<size_t>(fd)];
    return record->kind == HandleKind::unknown && record->path.empty() ? nullptr : record;
}

// ---------------------------------------------------------------------------
// DOS attributes kept in an extended attribute.
void mark_written(int fd) {
    unsigned char value = 0;
    if (posix_system::read_dos_byte(fd, &value) && !(value & 0x20)) {
        value |= 0x20;
        posix_system::write_dos_byte(fd, value);
    }
}

bool has_write_bits(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

bool may_delete(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (S_ISREG(st.st_mode) && !has_write_bits(st.st_mode)) {
        errno = EACCES;  // the read-only bit
        return false;
    }
    return true;
}

uint16_t dos_attributes_of(const struct stat& st, int stored) {
    uint16_t attributes = 0;
    if (S_ISDIR(st.st_mode)) {
        attributes = 0x10;
        if (stored >= 0) attributes |= static_cast<uint16_t>(stored & 0x27);
    } else {
        if (!has_write_bits(st.st_mode)) attributes |= 0x01;
        attributes |= static_cast<uint16_t>(stored >= 0 ? (stored & 0x26) : 0x20);
    }
    return attributes;
}

void fill_info(const struct stat& st, int stored, HostFileInfo* info) {
    info->size = static_cast<int64_t>(st.st_size);
    info->dos_date_time = dos_time_of(st.st_mtime);
    info->is_directory = S_ISDIR(st.st_mode);
    info->is_link = S_ISLNK(st.st_mode);
    info->is_special = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
    info->dos_attributes = dos_attributes_of(st, stored);
}

// ---------------------------------------------------------------------------
// Sharing. Every opener that uses a sharing mode holds shared locks on up to
// four reserved bytes of the file, one for each of: it reads, it writes, it
// denies writing to others, it denies reading to others. An open is refused
// when what it wants is denied by another opener, or when what it denies is
// already done by another opener, as DOS does. A lock test sees only the
// locks of other open file descriptions, so the module's own earlier opens of
// the same file count as others, again as on DOS.
//
// The opener takes its own marks before it looks at the others, so that of
// two opens racing each other at worst both are refused, never both let in.
// Neighbouring marks are taken with one call, and one test over the marks
// that could refuse the open settles the usual case where nobody else holds
// any. Locks go when the handle is closed (or the process ends).
namespace {

constexpr off_t mark_base = static_cast<off_t>(1) << 62;
enum Mark { mark_reads = 0, mark_writes = 1, mark_denies_write = 2, mark_denies_read = 3 };

// Takes the marks of the set (bit m for mark m), neighbours together.
bool take_marks(int fd, unsigned set) {
    for (int m = 0; m < 4;) {
        if (!(set & (1u << m))) {
            ++m;
            continue;
        }
        int first = m;
        while (m < 4 && (set & (1u << m))) ++m;
        if (!posix_system::take_shared_lock(fd, mark_base + first, m - first)) return false;
    }
    return true;
}

// Whether another open file description holds a mark between first and last.
bool marked_by_another(int fd, int first, int last) {
    return posix_system::locked_by_another(fd, mark_base + first, last - first + 1);
}

}  // namespace

// A file system without locks lets every open in.
bool sharing_allows(int fd, HostAccess access, HostShare share) {
    if (share == share_compat) return true;
    bool reads = (access & access_read) != 0;
    bool writes = (access & access_write) != 0;
    bool denies_read = share == share_deny_all;
    bool denies_write = share == share_deny_write || share == share_deny_all;
    unsigned own = (reads ? 1u << mark_reads : 0) | (writes ? 1u << mark_writes : 0) |
                   (denies_read ? 1u << mark_denies_read : 0) | (denies_write ? 1u << mark_denies_write : 0);
    // Nobody takes exclusive locks on the marks, so a shared one is refused
    // only where the file system keeps no locks: every open is let in there.
    if (!take_marks(fd, own)) return true;
    // The marks of others that refuse this open.
    unsigned refusing = (reads ? 1u << mark_denies_read : 0) | (writes ? 1u << mark_denies_write : 0) |
                        (denies_read ? 1u << mark_reads : 0) | (denies_write ? 1u << mark_writes : 0);
    int first = 0, last = 3;
    while (!(refusing & (1u << first))) ++first;
    while (!(refusing & (1u << last))) --last;
    if (!marked_by_another(fd, first, last)) return true;
    for (int m = first; m <= last; ++m)
        if ((refusing & (1u << m)) && marked_by_another(fd, m, m)) return false;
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
// Only in names the user types: see host_archive_names_devices.
int device_kind(const std::string& path) {
    std::string name = host_dos_device_name(path);
    if (name.empty()) return 0;
    return name == "CON" ? 1 : 2;
}

namespace {
bool is_char_fd(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}
}  // namespace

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

}  // namespace posix_files

using namespace posix_files;

bool host_archive_names_devices() { return false; }

// The names of a POSIX host are UTF-8 by convention: those of the DOS code
// page become the same characters in UTF-8.
// Names keep their case here: upper_case is never asked.
bool host_name_from_archive(std::string& name, bool utf8, bool) {
    if (!utf8) name = utf8_of_code_page_437(name);
    return true;
}

namespace {

// The stored byte, or -1 when there is none (or the file system keeps none).
int stored_attributes(const std::string& native) {
    unsigned char value = 0;
    return posix_system::read_dos_byte_of_path(native.c_str(), &value) ? value : -1;
}

void store_attributes(const std::string& native, unsigned char value) {
    // ENOTSUP (no user attributes here) and the like: the bits are dropped.
    if (posix_system::write_dos_byte_of_path(native.c_str(), value) == 0 || errno != EACCES) return;
    // Only root writes a user attribute of a file without its write bits:
    // the owner's write bit is lent for the write and taken back.
    struct stat st;
    if (stat(native.c_str(), &st) != 0 || (st.st_mode & S_IWUSR)) return;
    mode_t mode = st.st_mode & 07777;
    if (chmod(native.c_str(), mode | S_IWUSR) != 0) return;
    posix_system::write_dos_byte_of_path(native.c_str(), value);
    chmod(native.c_str(), mode);
}

// The same through an open handle.
void store_handle_attributes(int fd, unsigned char value) {
    if (posix_system::write_dos_byte(fd, value) == 0 || errno != EACCES) return;
    struct stat st;
    if (fstat(fd, &st) != 0 || (st.st_mode & S_IWUSR)) return;
    mode_t mode = st.st_mode & 07777;
    if (fchmod(fd, mode | S_IWUSR) != 0) return;
    posix_system::write_dos_byte(fd, value);
    fchmod(fd, mode);
}

}  // namespace

// ---------------------------------------------------------------------------
HostHandle host_open(const std::string& path, HostAccess access, HostCreate create, HostShare share) {
    bool writes = (access & access_write) != 0;
    if (int kind = device_kind(path)) {
        int fd = device_call(HostOp::open, writes, path, [&] { return open_device(kind, access); });
        remember_handle(fd, {path, HandleKind::char_device, false, 0});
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
    HandleKind kind = S_ISREG(st.st_mode) ? HandleKind::regular
                      : S_ISCHR(st.st_mode) ? HandleKind::char_device
                                            : HandleKind::unknown;
    remember_handle(fd, {path, kind, false, st.st_mode & 07777});
    return fd;
}

namespace {
const std::string& path_of(int fd) {
    static const std::string none;
    HandleRecord* record = handle_record(fd);
    return record ? record->path : none;
}
}  // namespace

long host_read(HostHandle h, void* buffer, size_t count) {
    return device_call(HostOp::read, false, path_of(h), [&] { return static_cast<long>(read(h, buffer, count)); });
}

long host_write(HostHandle h, const void* buffer, size_t count) {
    return device_call(HostOp::write, true, path_of(h), [&] { return static_cast<long>(write(h, buffer, count)); });
}

long host_write_after_failure(HostHandle h, const void* buffer, size_t count, int error_number) {
    if (!host_device_error_retry(error_number, true, path_of(h))) {
        errno = error_number;
        return -1;
    }
    return host_write(h, buffer, count);
}

int64_t host_seek(HostHandle h, int64_t offset, int whence) {
    return static_cast<int64_t>(lseek(h, static_cast<off_t>(offset), whence));
}

int host_close(HostHandle h) {
    if (h < 0) return -1;
    forget_handle(h);
    return close(h) == 0 ? 0 : -1;
}

bool host_is_char_device(HostHandle h) {
    if (h < 0) return false;
    if (HandleRecord* record = handle_record(h); record && record->kind != HandleKind::unknown)
        return record->kind == HandleKind::char_device;
    struct stat st;
    return fstat(h, &st) == 0 && S_ISCHR(st.st_mode);
}

// The attributes of an open file: the read-only bit through its permission
// bits, the others in the stored byte. A file this run created has no stored
// byte, which reads as the archive bit alone: then nothing is stored.
int host_set_handle_attributes(HostHandle h, uint16_t dos_attributes) {
    HandleRecord* record = handle_record(h);
    mode_t mode;
    if (record && record->kind == HandleKind::regular) {
        mode = record->mode;
    } else {
        struct stat st;
        if (fstat(h, &st) != 0) return -1;
        if (!S_ISREG(st.st_mode)) return -1;
        mode = st.st_mode & 07777;
    }
    mode_t wanted = mode;
    if (dos_attributes & 0x01)
        wanted &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else if (!has_write_bits(mode))
        wanted |= S_IWUSR;
    if (wanted != mode) {
        if (fchmod(h, wanted) != 0) return -1;
        if (record) record->mode = wanted;
    }
    unsigned char value = static_cast<unsigned char>(dos_attributes & 0x26);
    if (record && record->created && value == 0x20) return 0;
    store_handle_attributes(h, value);
    if (record) record->created = false;
    return 0;
}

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
    fill_info(st, stored_attributes(native), info);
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
    if (lstat(native.c_str(), &st) != 0 || !may_delete(st)) return -1;
    return unlink(native.c_str()) == 0 ? 0 : -1;
}

// The file system that holds path: the nearest directory along it that exists.
int host_disk_info(const std::string& path, HostDiskInfo* info) {
    // A drive designator names no drive on this host. Any other path is
    // measured on the file system that holds it.
    if (path.size() >= 2 && path[1] == ':') return -1;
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
