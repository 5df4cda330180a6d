// Record locks of the open file description (F_OFD_SETLK, F_OFD_GETLK):
// unlike the process-wide POSIX locks they tell one open of a file from
// another open of it by the same process, as DOS sharing does.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "host/posix/system.h"

namespace {

struct flock lock_range(short type, off_t start, off_t length) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    return fl;
}

}  // namespace

namespace posix_system {

bool take_shared_lock(int fd, off_t start, off_t length) {
    struct flock fl = lock_range(F_RDLCK, start, length);
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool locked_by_another(int fd, off_t start, off_t length) {
    struct flock fl = lock_range(F_WRLCK, start, length);  // conflicts with any lock held elsewhere
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

}  // namespace posix_system
