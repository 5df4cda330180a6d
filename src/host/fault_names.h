// The error names a fault plan may use, one table per host.
#pragma once

#include <string>

// The host's error number for a name such as EIO (POSIX) or
// ERROR_NOT_READY (Windows); 0 for a name the host does not know.
int fault_error_named(const std::string& name);
