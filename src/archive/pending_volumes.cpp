// Placeholders until the volume loop and the device-error handling land.
#include <cstdlib>
#include "archive/driver.h"
#include "archive/volumes.h"
#include "frame/critical.h"
#include "host/host.h"

// Treats an archive as one volume: process_volume runs once, whatever the header says about a
// continuation, and no drive counts as removable.
void process_volumes() { process_volume(); }
bool is_removable_drive(const std::string&) { return false; }
// The number is ignored, so volumes 1 and 2 get the same name.
std::string volume_file_name(const std::string& name, int) { return name; }
void install_critical_handler() {}
// Returning would mean choosing a DeviceErrorAction, so the process ends instead.
DeviceErrorAction critical_error_handler(const DeviceError&) { std::abort(); }
void console_out(const char*) { std::abort(); }
bool host_is_removable(const std::string&) { return false; }
void host_set_device_error_handler(DeviceErrorAction (*)(const DeviceError&)) {}
bool host_device_error_retry(int, bool, const std::string&) { return false; }
int host_injected_fault(HostOp) { return 0; }
