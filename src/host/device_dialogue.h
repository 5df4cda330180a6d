// What the hosts share with the retry dialogue and the fault seam. Nothing
// above the host layer uses these.
#pragma once

#include <string>

#include "host/host.h"

// Called by the file operations after a failed call: true when the operation
// is to be repeated. Errors the user cannot mend return false at once.
bool host_device_error_retry(int error_number, bool is_write, const std::string& path);
// Each host's own: whether a failure with error_number goes to the dialogue;
// if so, error is filled with the drive or device, the DOS error code and
// the operation.
bool host_describe_device_error(int error_number, bool is_write, const std::string& path, DeviceError* error);
// The device name field: name padded with blanks to eight characters.
void set_device_name(DeviceError* error, const std::string& name);
// Called once the dialogue is registered: the host stops the system's own
// handling of device errors where it has one.
void take_over_device_errors();

// Fault seam: in builds with DOZADAV_FAULT_SEAM the operations below fail on
// request (see fault_seam.cpp); elsewhere this always gives 0.
enum class HostOp { open, read, write, make_directory };
int host_injected_fault(HostOp op);  // the host's error number to fail with, or 0
// The same seam can make every drive count as removable (plan word
// "removable"), for the diskette form of the next-volume question.
bool host_injected_removable();
// And it can deliver the console's close event (Windows) once the console
// has been sent the text this gives ("" = never).
std::string host_injected_close_text();
