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

// host_write as it goes on after its first call failed with error_number
// (the writer thread makes that call without the dialogue): the dialogue
// where the failure goes to it, the retries it asks for.
long host_write_after_failure(HostHandle h, const void* buffer, size_t count, int error_number);
