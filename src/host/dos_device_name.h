// DOS device names in paths, for the host implementations: each maps them to
// its own devices.
#pragma once

#include <string>

// The DOS device name (CON, PRN, AUX, NUL, COM1-4, LPT1-3, upper case) that
// the last component of path names, extension ignored; "" when it is none.
std::string host_dos_device_name(const std::string& path);
