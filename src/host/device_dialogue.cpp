// The retry dialogue for failed device operations, the same on every host:
// each host's file operations hand a failure to host_device_error_retry,
// the host's host_describe_device_error tells whether the user could mend
// it, and the registered handler asks what to do.
#include <cstring>
#include <string>

#include "host/device_dialogue.h"
#include "host/host.h"

namespace {

DeviceErrorAction (*device_error_handler)(const DeviceError&) = nullptr;
// Set while the handler runs: a device error met inside the dialogue (or in
// the end of the run it may lead to) fails at once instead of asking again.
bool in_dialogue = false;

}  // namespace

void set_device_name(DeviceError* error, const std::string& name) {
    std::memset(error->device_name, ' ', 8);
    std::memcpy(error->device_name, name.data(), name.size() < 8 ? name.size() : 8);
    error->device_name[8] = 0;
}

void host_set_device_error_handler(DeviceErrorAction (*handler)(const DeviceError&)) {
    device_error_handler = handler;
    take_over_device_errors();
}

bool host_device_error_retry(int error_number, bool is_write, const std::string& path) {
    if (!device_error_handler || in_dialogue) return false;
    DeviceError error;
    if (!host_describe_device_error(error_number, is_write, path, &error)) return false;
    // Writes still in flight behind the run come first, as they were due first.
    host_settle_writes();
    struct Guard {
        Guard() { in_dialogue = true; }
        ~Guard() { in_dialogue = false; }
    } guard;
    switch (device_error_handler(error)) {
    case DeviceErrorAction::retry:
        return true;
    case DeviceErrorAction::abort:
        // A handler that does not end the run itself: the process ends here.
        host_exit(2);
    default:
        return false;
    }
}
