// File identity: a device and an inode number name one file, whatever path
// or link leads to it.
#include <sys/stat.h>

#include "host/host.h"
#include "host/posix/posix_host.h"

namespace {

bool identity_of(const struct stat& st, uint64_t* device, uint64_t* inode) {
    *device = static_cast<uint64_t>(st.st_dev);
    *inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

}  // namespace

bool host_file_identity(const std::string& path, uint64_t* device, uint64_t* inode) {
    struct stat st;
    return stat(host_native_path(path).c_str(), &st) == 0 && identity_of(st, device, inode);
}

bool host_handle_identity(HostHandle h, uint64_t* device, uint64_t* inode) {
    struct stat st;
    return h >= 0 && fstat(h, &st) == 0 && identity_of(st, device, inode);
}

unsigned host_handle_link_count(HostHandle h) {
    struct stat st;
    if (h < 0 || fstat(h, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<unsigned>(st.st_nlink);
}
