// What the parts of the POSIX host share among themselves: native paths, and
// (from device_dialogue.h, shared with the other hosts) the device-error
// dialogue of failed calls and the fault seam. Nothing above the host layer
// uses these.
#pragma once

#include <string>

#include "host/device_dialogue.h"
#include "host/host.h"

// A path with every '\' turned into '/', as the POSIX calls want it.
std::string host_native_path(const std::string& path);
