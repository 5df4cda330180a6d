// What Linux tells about the running process: the processors its affinity
// mask allows, and its executable through /proc/self/exe.
#include <sched.h>
#include <unistd.h>

#include <string>

#include "host/posix/system.h"

namespace posix_system {

int usable_processors() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    return CPU_COUNT(&allowed);
}

std::string executable_path() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace posix_system
