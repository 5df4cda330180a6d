// Symbolic links: the extraction refuses to write through them.
#include <sys/stat.h>

#include "host/host.h"
#include "host/posix/posix_host.h"

bool host_is_symlink(const std::string& path) {
    struct stat st;
    return lstat(host_native_path(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
