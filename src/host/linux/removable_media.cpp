// Whether a device holds removable media, from the kernel's block device
// tree in sysfs (/sys/dev/block/MAJOR:MINOR leads to the disk's directory,
// whose file "removable" holds 1 or 0), and the error of an empty drive.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/posix/system.h"

namespace {

bool read_flag_file(const std::string& path, bool* value) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char c = 0;
    ssize_t n = read(fd, &c, 1);
    close(fd);
    if (n != 1) return false;
    *value = c == '1';
    return true;
}

}  // namespace

namespace posix_system {

bool is_removable_device(dev_t device) {
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(device), minor(device));
    char resolved[PATH_MAX];
    if (!realpath(link, resolved)) return false;  // no block device (tmpfs, overlay, ...)
    // A partition has no flag of its own: the whole disk above it holds it.
    std::string dir = resolved;
    for (int level = 0; level < 2 && !dir.empty(); ++level) {
        bool removable = false;
        if (read_flag_file(dir + "/removable", &removable)) return removable;
        size_t slash = dir.find_last_of('/');
        if (slash == std::string::npos || slash == 0) break;
        dir.resize(slash);
    }
    return false;
}

bool is_no_medium_error(int error_number) { return error_number == ENOMEDIUM; }

}  // namespace posix_system
