#include "host/dos_device_name.h"

#include "format/ascii.h"
#include "host/host.h"

std::string host_dos_device_name(const std::string& path) {
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i)
        if (is_path_separator(path[i]) || (i == 1 && path[i] == ':')) start = i + 1;
    std::string base = path.substr(start);
    size_t dot = base.find('.');
    if (dot != std::string::npos) base.resize(dot);
    for (char& c : base) c = ascii_upper(c);
    static const char* const names[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                        "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
    for (const char* name : names)
        if (base == name) return base;
    return "";
}

bool host_names_device(const std::string& path) { return !host_dos_device_name(path).empty(); }
