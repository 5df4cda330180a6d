// The module's own load image on a POSIX host: the headers are read from the
// file at their offsets.
#include <fcntl.h>
#include <unistd.h>

#include "host/host.h"
#include "host/image_end.h"
#include "host/posix/posix_host.h"

namespace {

bool read_at(void* context, uint64_t offset, unsigned char* out, int count) {
    int fd = *static_cast<int*>(context);
    return pread(fd, out, static_cast<size_t>(count), static_cast<off_t>(offset)) == count;
}

}  // namespace

int64_t host_load_image_end(const std::string& path, bool* is_native) {
    *is_native = false;
    int fd = open(host_native_path(path).c_str(), O_RDONLY);
    if (fd < 0) return -1;
    off_t file_size = lseek(fd, 0, SEEK_END);
    int64_t end = load_image_end_with(read_at, &fd, file_size, is_native);
    close(fd);
    return end;
}
