// What the hosts' device-error code shares with the retry dialogue.
#pragma once

#include <string>

#include "host/host.h"

// The device name field: name padded with blanks to eight characters.
void set_device_name(DeviceError* error, const std::string& name);
// Called once the dialogue is registered: the host stops the system's own
// handling of device errors where it has one.
void take_over_device_errors();
