// The module's own load image read from its file on a POSIX host.
#include <fcntl.h>
#include <unistd.h>

#include "host/host.h"
#include "host/image_end.h"

namespace {

bool read_at(void* context, int64_t offset, unsigned char* bytes, size_t count) {
    int fd = *static_cast<int*>(context);
    return pread(fd, bytes, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
}

}  // namespace

int64_t host_load_image_end(const std::string& path, bool* is_native) {
    *is_native = false;
    int fd = open(host_native_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    off_t file_size = lseek(fd, 0, SEEK_END);
    ImageReader reader{&fd, read_at};
    int64_t end = load_image_end_from(reader, file_size, is_native);
    close(fd);
    return end;
}
