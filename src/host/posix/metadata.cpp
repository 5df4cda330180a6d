// POSIX modes and UTC times of extracted files and directories.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host.h"
#include "host/posix/files_internal.h"
#include "host/posix/posix_host.h"

int host_set_permissions(const std::string& path, uint32_t permission_bits) {
    std::string native = host_native_path(path);
    struct stat st;
    // chmod follows a link; a link put in the file's place is left alone.
    if (lstat(native.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return -1;
    return chmod(native.c_str(), static_cast<mode_t>(permission_bits & 07777)) == 0 ? 0 : -1;
}

int host_set_utc_time(const std::string& path, int64_t seconds, uint32_t nanoseconds, bool of_link) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(nanoseconds);
    int flags = of_link ? AT_SYMLINK_NOFOLLOW : 0;
    return utimensat(AT_FDCWD, host_native_path(path).c_str(), times, flags) == 0 ? 0 : -1;
}

// A file this run opened has its bits on record: a file created with the
// bits it is to keep needs no further call.
int host_set_handle_permissions(HostHandle h, uint32_t permission_bits) {
    mode_t wanted = static_cast<mode_t>(permission_bits & 07777);
    posix_files::HandleRecord* record = posix_files::handle_record(h);
    bool known = record && record->kind == posix_files::HandleKind::regular;
    if (known && record->mode == wanted) return 0;
    if (fchmod(h, wanted) != 0) return -1;
    if (known) record->mode = wanted;
    return 0;
}

int host_set_handle_utc_time(HostHandle h, int64_t seconds, uint32_t nanoseconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(nanoseconds);
    return futimens(h, times) == 0 ? 0 : -1;
}

uint32_t host_creation_mask() {
    // umask can only be read by setting it; it is put back at once.
    static const mode_t mask = [] {
        mode_t old = umask(022);
        umask(old);
        return old;
    }();
    return static_cast<uint32_t>(mask);
}

// Asked once: the rights do not change during a run.
bool host_has_root_rights() {
    static const bool root = geteuid() == 0;
    return root;
}
