// Names the extraction refuses (on a POSIX host every byte but '/' and NUL
// may stand in a name, so only symbolic links on the way), and the symbolic
// links an archive records.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host.h"
#include "host/posix/posix_host.h"

bool host_is_symlink(const std::string& path) {
    struct stat st;
    return lstat(host_native_path(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool host_read_link(const std::string& path, std::string* target) {
    char text[4096];
    ssize_t n = readlink(host_native_path(path).c_str(), text, sizeof text);
    if (n < 0 || n == static_cast<ssize_t>(sizeof text)) return false;
    target->assign(text, static_cast<size_t>(n));
    return true;
}

int host_make_symlink(const std::string& target, const std::string& path) {
    return symlinkat(target.c_str(), AT_FDCWD, host_native_path(path).c_str()) == 0 ? 0 : -1;
}

const char* host_refused_component(const std::string&) { return nullptr; }

bool host_names_case_sensitive() { return true; }

bool host_paths_begin_with_slash() { return true; }
