// What the parts of the POSIX host share among themselves: native paths, the
// device-error dialogue of failed calls, and the fault seam. Nothing above
// the host layer uses these.
#pragma once

#include <string>

#include "host/host.h"

// A path with every '\' turned into '/', as the POSIX calls want it.
std::string host_native_path(const std::string& path);

// Called by the file operations after a failed call: true when the operation
// is to be repeated. Errors the user cannot mend return false at once.
bool host_device_error_retry(int error_number, bool is_write, const std::string& path);
// Whether a failure with error_number goes to the dialogue; if so, error is
// filled with the drive or device, the DOS error code and the operation.
bool host_describe_device_error(int error_number, bool is_write, const std::string& path, DeviceError* error);

// Fault seam: in builds with DOZADAV_FAULT_SEAM the operations below fail on
// request (see fault_seam.cpp); elsewhere this always gives 0.
enum class HostOp { open, read, write, make_directory };
int host_injected_fault(HostOp op);  // an errno to fail with, or 0
// The same seam can make every drive count as removable (plan word
// "removable"), for the diskette form of the next-volume question.
bool host_injected_removable();
