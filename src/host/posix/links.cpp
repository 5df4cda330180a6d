// Names the extraction refuses: symbolic links on the way, and nothing else
// on a POSIX host, where every byte but '/' and NUL may stand in a name.
#include <sys/stat.h>

#include "host/host.h"

bool host_is_symlink(const std::string& path) {
    struct stat st;
    return lstat(host_native_path(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

const char* host_refused_component(const std::string&) { return nullptr; }
