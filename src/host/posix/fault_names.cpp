// Error names of fault plans on a POSIX host: errno values.
#include "host/fault_names.h"

#include <cerrno>

int fault_error_named(const std::string& name) {
    static const struct {
        const char* name;
        int value;
    } names[] = {{"EIO", EIO},       {"ENOMEDIUM", ENOMEDIUM}, {"ENXIO", ENXIO},   {"EROFS", EROFS},
                 {"ENOSPC", ENOSPC}, {"EACCES", EACCES},       {"ENOENT", ENOENT}, {"ENODEV", ENODEV}};
    for (const auto& n : names)
        if (name == n.name) return n.value;
    return 0;
}
