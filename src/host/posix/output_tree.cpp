// Output below a directory on a POSIX host (see host.h): every component of
// the part from the archive is opened relative to the descriptor of the one
// before it with O_NOFOLLOW, files are created with O_EXCL and opened with
// O_NOFOLLOW, and renames and deletions name a component of an open
// directory. A symbolic link below the base, whenever it appears, ends the
// walk instead of leading somewhere else.
//
// The walked chain of directories is kept: the next path that shares its
// leading directories reuses their descriptors, so an archive that holds a
// directory's entries together walks each directory once. A kept descriptor
// stays on the directory it was opened on even if that directory is renamed
// meanwhile; it was reached without a link, so it still lies where the walk
// found it, below the base.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/posix/files_internal.h"
#include "host/posix/system.h"

using namespace posix_files;

namespace {

struct Chain {
    std::string base;
    int base_fd = -1;
    std::vector<std::string> names;  // directories below the base, in walk order
    std::vector<int> fds;            // fds[i] is the descriptor of names[0..i]
};
Chain chain;

// The directory part (up to and with its last separator) of the last path
// walked to its end, and how many kept directories it took. The next path in
// the same directory, the usual case, ends there without comparing each
// component again. Forgotten whenever the chain loses a directory.
struct LastWalk {
    bool valid = false;
    std::string directories;
    size_t depth = 0;
};
LastWalk last_walk;

// The status of one below-path, asked for again by the same entry within a
// few calls (the link check, the existence check, the status). Dropped when
// anything is changed through these calls or another path is asked about.
struct Memo {
    bool valid = false;
    std::string base, below;
    int result = -1;
    int error = 0;
    struct stat st;
};
Memo memo;

// The directory made last by host_below_make_directory, while nothing else
// has been changed through these calls: it is known to be a directory, and
// it has no stored attributes yet, which for a directory reads the same as a
// stored byte of 0.
struct MadeDirectory {
    bool valid = false;
    std::string base, below;
};
MadeDirectory made_directory;

void forget_memo() {
    memo.valid = false;
    made_directory.valid = false;
}

// Where a directory has a default ACL, a new file's permission bits come from
// it instead of the creation mask: there the bits of a file just made are
// read back. Asked once per directory; forgotten whenever a kept descriptor
// is closed, since its number may then name another directory.
struct InheritCheck {
    int fd = -1;
    bool inherits = false;
};
InheritCheck inherit_check;

bool modes_inherited(int dir) {
    if (inherit_check.fd != dir) {
        inherit_check.fd = dir;
        inherit_check.inherits = posix_system::has_default_acl(dir);
    }
    return inherit_check.inherits;
}

void drop_chain_from(size_t depth) {
    if (chain.fds.size() > depth) {
        last_walk.valid = false;
        inherit_check.fd = -1;
    }
    while (chain.fds.size() > depth) {
        close(chain.fds.back());
        chain.fds.pop_back();
        chain.names.pop_back();
    }
}

void drop_all() {
    drop_chain_from(0);
    if (chain.base_fd >= 0) close(chain.base_fd);
    chain.base_fd = -1;
    chain.base.clear();
    inherit_check.fd = -1;
    last_walk.valid = false;
    forget_memo();
}

HostBelow failure_of(int error, int parent, const std::string& name) {
    if (error == ENOENT) return HostBelow::missing;
    if (error == ELOOP || error == ENOTDIR) {
        struct stat st;
        if (parent >= 0 && fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return S_ISLNK(st.st_mode) ? HostBelow::link : HostBelow::not_directory;
        return error == ELOOP ? HostBelow::link : HostBelow::not_directory;
    }
    return HostBelow::failed;
}

int errno_of(HostBelow r) {
    switch (r) {
    case HostBelow::missing: return ENOENT;
    case HostBelow::link: return ELOOP;
    case HostBelow::not_directory: return ENOTDIR;
    default: return EIO;
    }
}

// Where the last component of below starts.
size_t leaf_start(const std::string& below) {
    for (size_t i = below.size(); i > 0; --i)
        if (is_path_separator(below[i - 1])) return i;
    return 0;
}

// Walks to the directory holding the last component of below; *dir gets its
// descriptor (owned by the chain).
HostBelow walk(const std::string& base, const std::string& below, int* dir, size_t* stop) {
    *stop = 0;
    if (chain.base_fd < 0 || chain.base != base) {
        drop_all();
        std::string native = base.empty() ? std::string(".") : host_native_path(base);
        int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            int error = errno;
            HostBelow r = error == ENOENT ? HostBelow::missing
                          : error == ENOTDIR ? HostBelow::not_directory
                                             : HostBelow::failed;
            errno = error;
            return r;
        }
        chain.base = base;
        chain.base_fd = fd;
    }
    const size_t leaf = leaf_start(below);
    if (last_walk.valid && last_walk.directories.size() == leaf &&
        below.compare(0, leaf, last_walk.directories) == 0) {
        *dir = last_walk.depth == 0 ? chain.base_fd : chain.fds[last_walk.depth - 1];
        return HostBelow::ok;
    }
    int parent = chain.base_fd;
    size_t depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < below.size(); ++i) {
        if (!is_path_separator(below[i])) continue;
        std::string name = below.substr(start, i - start);
        if (depth < chain.names.size() && chain.names[depth] == name) {
            parent = chain.fds[depth];
        } else {
            drop_chain_from(depth);
            int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                int error = errno;
                HostBelow r = failure_of(error, parent, name);
                *stop = i;
                errno = errno_of(r);
                return r;
            }
            chain.names.push_back(name);
            chain.fds.push_back(fd);
            parent = fd;
        }
        ++depth;
        start = i + 1;
    }
    // A path with no directory part (the base itself) keeps the last one.
    if (leaf > 0) {
        last_walk.valid = true;
        last_walk.directories.assign(below, 0, leaf);
        last_walk.depth = depth;
    }
    *dir = parent;
    return HostBelow::ok;
}

// The directory that holds below and the name of below in it, or -1 (errno
// set).
int holder(const std::string& base, const std::string& below, std::string* leaf) {
    int dir = -1;
    size_t stop = 0;
    if (walk(base, below, &dir, &stop) != HostBelow::ok) return -1;
    leaf->assign(below, leaf_start(below));
    if (leaf->empty()) {
        errno = ENOENT;
        return -1;
    }
    return dir;
}

// Status of below, a link not followed; 0 or -1 with errno.
int status_of(const std::string& base, const std::string& below, struct stat* st) {
    if (memo.valid && memo.base == base && memo.below == below) {
        *st = memo.st;
        errno = memo.error;
        return memo.result;
    }
    std::string leaf;
    int dir = holder(base, below, &leaf);
    int result = dir >= 0 ? fstatat(dir, leaf.c_str(), st, AT_SYMLINK_NOFOLLOW) : -1;
    memo.valid = true;
    memo.base = base;
    memo.below = below;
    memo.result = result;
    memo.error = result == 0 ? 0 : errno;
    if (result == 0) memo.st = *st;
    errno = memo.error;
    return result;
}

unsigned temporary_counter = 0;

}  // namespace

HostBelow host_below_walk(const std::string& base, const std::string& below, size_t* stop) {
    int dir = -1;
    size_t at = 0;
    HostBelow r = walk(base, below, &dir, &at);
    if (stop) *stop = at;
    return r;
}

int host_below_info(const std::string& base, const std::string& below, HostFileInfo* info) {
    struct stat st;
    if (status_of(base, below, &st) != 0) return -1;
    // The stored attributes are read from the open file, never through a link.
    int stored = -1;
    if (!S_ISLNK(st.st_mode)) {
        std::string leaf;
        int dir = holder(base, below, &leaf);
        int fd = dir >= 0 ? openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
        if (fd >= 0) {
            unsigned char value = 0;
            if (posix_system::read_dos_byte(fd, &value)) stored = value;
            close(fd);
        }
    }
    fill_info(st, stored, info);
    return 0;
}

// The kind needs the status alone: the link check and the existence check
// of one entry share one look-up.
HostKind host_below_kind(const std::string& base, const std::string& below) {
    if (made_directory.valid && made_directory.base == base && made_directory.below == below)
        return HostKind::directory;
    struct stat st;
    if (status_of(base, below, &st) != 0) return HostKind::missing;
    if (S_ISLNK(st.st_mode)) return HostKind::link;
    if (S_ISDIR(st.st_mode)) return HostKind::directory;
    return S_ISREG(st.st_mode) ? HostKind::regular : HostKind::other;
}

int host_below_make_directory(const std::string& base, const std::string& below) {
    forget_memo();
    std::string leaf;
    int dir = holder(base, below, &leaf);
    if (dir < 0) return -1;
    std::string path = base + below;
    if (device_call(HostOp::make_directory, true, path, [&] { return mkdirat(dir, leaf.c_str(), 0777); }) != 0)
        return -1;
    made_directory.valid = true;
    made_directory.base = base;
    made_directory.below = below;
    return 0;
}

namespace {

// Opens leaf in dir (the holder of path) as host_below_open does; with
// exclusive it is created with the permission bits given. *in_the_way, when
// asked for, tells a create refused because the name is taken or its
// directory is gone.
HostHandle open_in(int dir, const std::string& leaf, const std::string& path, HostAccess access, HostCreate create,
                   HostShare share, bool exclusive, mode_t permissions, bool* in_the_way) {
    bool writes = (access & access_write) != 0;
    // A writer opens for reading too, so that it can hold its sharing marks.
    int flags = (writes ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW;
    if (exclusive) flags |= O_CREAT | O_EXCL;
    else if (create != create_none) flags |= O_CREAT;
    int fd = device_call(HostOp::open, writes, path, [&] { return openat(dir, leaf.c_str(), flags, permissions); });
    if (fd < 0) {
        // Neither is a device error, so nothing was asked on the way.
        if (in_the_way && (errno == EEXIST || errno == ENOENT)) *in_the_way = true;
        return -1;
    }
    mode_t mode;
    HandleKind kind = HandleKind::regular;
    if (exclusive) {
        mode = permissions & ~static_cast<mode_t>(host_creation_mask());
        struct stat st;
        if (modes_inherited(dir) && fstat(fd, &st) == 0) mode = st.st_mode & 07777;
    } else {
        struct stat st;
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            close(fd);
            errno = EACCES;
            return -1;
        }
        mode = st.st_mode & 07777;
        kind = S_ISREG(st.st_mode) ? HandleKind::regular
               : S_ISCHR(st.st_mode) ? HandleKind::char_device
                                     : HandleKind::unknown;
    }
    // The read-only bit, also for a file just made under a mask that leaves
    // no write permission.
    if (writes && kind == HandleKind::regular && !has_write_bits(mode)) {
        close(fd);
        if (exclusive) unlinkat(dir, leaf.c_str(), 0);
        errno = EACCES;
        return -1;
    }
    if (!sharing_allows(fd, access, share)) {
        close(fd);
        if (exclusive) unlinkat(dir, leaf.c_str(), 0);
        errno = EACCES;  // a sharing violation
        return -1;
    }
    // Truncation waits for the sharing check, so a refused open changes nothing.
    if (!exclusive && create == create_truncate && kind == HandleKind::regular && ftruncate(fd, 0) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    if (writes && !exclusive) mark_written(fd);
    remember_handle(fd, {path, kind, exclusive, mode});
    return fd;
}

}  // namespace

HostHandle host_below_open(const std::string& base, const std::string& below, HostAccess access, HostCreate create,
                           HostShare share, bool exclusive) {
    bool writes = (access & access_write) != 0;
    std::string path = base + below;
    // A name from the archive is a file of that name: this host has no DOS
    // devices, so "NUL" or "AUX.C" below the target directory is an
    // ordinary file (only names the user types are devices, host_open).
    if (writes || create != create_none) forget_memo();
    std::string leaf;
    int dir = holder(base, below, &leaf);
    if (dir < 0) return -1;
    return open_in(dir, leaf, path, access, create, share, exclusive, 0666, nullptr);
}

HostHandle host_below_create(const std::string& base, const std::string& below, HostAccess access, HostShare share,
                             uint32_t permissions, bool* in_the_way) {
    *in_the_way = false;
    forget_memo();
    // Kept from call to call, so that their room is reused.
    static std::string leaf, path;
    int dir = holder(base, below, &leaf);
    if (dir < 0) {
        *in_the_way = true;
        return -1;
    }
    path.assign(base);
    path += below;
    return open_in(dir, leaf, path, access, create_truncate, share, true, static_cast<mode_t>(permissions & 0777),
                   in_the_way);
}

unsigned host_below_link_count(const std::string& base, const std::string& below) {
    struct stat st;
    if (status_of(base, below, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<unsigned>(st.st_nlink);
}

namespace {

// Copies the data of from (a regular file) to to, both from their start.
bool copy_data(int from, int to) {
    char buffer[65536];
    if (lseek(from, 0, SEEK_SET) != 0) return false;
    for (;;) {
        ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            long put = host_write(to, buffer + done, static_cast<size_t>(got - done));
            if (put <= 0) return false;
            done += put;
        }
    }
}

}  // namespace

HostHandle host_below_create_replacement(const std::string& base, const std::string& below, HostShare share,
                                         std::string* temporary, bool with_content) {
    forget_memo();
    std::string leaf;
    int dir = holder(base, below, &leaf);
    if (dir < 0) return -1;
    // The old file must be one that could be opened for writing now.
    int old_fd = openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (old_fd < 0) return -1;
    struct stat old;
    std::memset(&old, 0, sizeof old);
    if (fstat(old_fd, &old) != 0 || !S_ISREG(old.st_mode) || !has_write_bits(old.st_mode) ||
        !sharing_allows(old_fd, access_write, share)) {
        int error = S_ISDIR(old.st_mode) ? EISDIR : EACCES;
        close(old_fd);
        errno = error;
        return -1;
    }
    unsigned char stored = 0;
    bool has_stored = posix_system::read_dos_byte(old_fd, &stored);

    std::string prefix = below.substr(0, leaf_start(below));
    std::string path = base + below;
    int fd = -1;
    std::string name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = ".dz" + std::to_string(getpid()) + "-" + std::to_string(temporary_counter++) + ".tmp";
        fd = device_call(HostOp::open, true, path, [&] {
            return openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) {
        int error = errno;
        close(old_fd);
        errno = error;
        return -1;
    }
    // The replacement takes over what the old file had besides its data.
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Another owner cannot be given by this user: the file stays ours.
        }
    }
    fchmod(fd, old.st_mode & 07777);
    if (has_stored) {
        stored |= 0x20;  // written to: changed since the last backup
        posix_system::write_dos_byte(fd, stored);
    }
    remember_handle(fd, {path, HandleKind::regular, !has_stored, old.st_mode & 07777});
    bool copied = !with_content || copy_data(old_fd, fd);
    close(old_fd);
    if (!copied || !sharing_allows(fd, access_write, share)) {
        int error = copied ? EACCES : errno;
        forget_handle(fd);
        close(fd);
        unlinkat(dir, name.c_str(), 0);
        errno = error;
        return -1;
    }
    *temporary = prefix + name;
    return fd;
}

int host_below_rename(const std::string& base, const std::string& from, const std::string& to) {
    forget_memo();
    std::string from_leaf, to_leaf;
    int dir = holder(base, from, &from_leaf);
    if (dir < 0) return -1;
    if (from.substr(0, leaf_start(from)) != to.substr(0, leaf_start(to))) {
        errno = EXDEV;
        return -1;
    }
    to_leaf = to.substr(leaf_start(to));
    return renameat(dir, from_leaf.c_str(), dir, to_leaf.c_str()) == 0 ? 0 : -1;
}

int host_below_delete(const std::string& base, const std::string& below) {
    forget_memo();
    std::string leaf;
    int dir = holder(base, below, &leaf);
    if (dir < 0) return -1;
    struct stat st;
    if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !may_delete(st)) return -1;
    return unlinkat(dir, leaf.c_str(), 0) == 0 ? 0 : -1;
}

int host_below_set_attributes(const std::string& base, const std::string& below, uint16_t dos_attributes) {
    // No bits for a directory just made: it has none already.
    if ((dos_attributes & 0x27) == 0 && made_directory.valid && made_directory.base == base &&
        made_directory.below == below)
        return 0;
    forget_memo();
    std::string leaf;
    int dir = holder(base, below, &leaf);
    if (dir < 0) return -1;
    int fd = openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    int result = -1;
    if (fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            unsigned char value = static_cast<unsigned char>(dos_attributes & 0x27);
            posix_system::write_dos_byte(fd, value);
            result = 0;
        } else if (S_ISREG(st.st_mode)) {
            remember_handle(fd, {base + below, HandleKind::regular, false, st.st_mode & 07777});
            result = host_set_handle_attributes(fd, dos_attributes);
            forget_handle(fd);
        }
    }
    close(fd);
    return result;
}

int host_below_set_directory_metadata(const std::string& base, const std::string& below, uint32_t permission_bits,
                                      int64_t seconds, uint32_t nanoseconds) {
    forget_memo();
    std::string leaf;
    int dir = holder(base, below, &leaf);
    if (dir < 0) return -1;
    int fd = openat(dir, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    int result = host_set_handle_permissions(fd, permission_bits);
    if (host_set_handle_utc_time(fd, seconds, nanoseconds) != 0) result = -1;
    close(fd);
    return result;
}

int host_below_make_symlink(const std::string& base, const std::string& below, const std::string& target,
                            int64_t seconds, uint32_t nanoseconds) {
    forget_memo();
    std::string leaf;
    int dir = holder(base, below, &leaf);
    if (dir < 0) return -1;
    if (symlinkat(target.c_str(), dir, leaf.c_str()) != 0) return -1;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(nanoseconds);
    utimensat(dir, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return 0;
}

void host_below_release() { drop_all(); }
