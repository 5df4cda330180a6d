// The DOS attribute byte in the extended attribute user.dos.attributes, and
// the default access list of a directory (system.posix_acl_default), through
// Linux's xattr calls.
#include <sys/xattr.h>

#include "host/posix/system.h"

namespace {
const char attribute_name[] = "user.dos.attributes";
}

namespace posix_system {

bool read_dos_byte(int fd, unsigned char* value) { return fgetxattr(fd, attribute_name, value, 1) == 1; }

bool read_dos_byte_of_path(const char* path, unsigned char* value) {
    return getxattr(path, attribute_name, value, 1) == 1;
}

int write_dos_byte(int fd, unsigned char value) { return fsetxattr(fd, attribute_name, &value, 1, 0); }

int write_dos_byte_of_path(const char* path, unsigned char value) {
    return setxattr(path, attribute_name, &value, 1, 0);
}

bool has_default_acl(int directory_fd) {
    return fgetxattr(directory_fd, "system.posix_acl_default", nullptr, 0) >= 0;
}

}  // namespace posix_system
