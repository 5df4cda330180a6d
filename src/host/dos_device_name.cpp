#include "host/dos_device_name.h"

#include <string_view>

#include "format/ascii.h"
#include "host/host.h"

std::string host_dos_device_name(const std::string& path) {
    // The last component starts after the last separator, or after a drive
    // designator when no separator follows it.
    size_t start = path.size();
    while (start > 0 && !is_path_separator(path[start - 1])) --start;
    if (start < 2 && path.size() >= 2 && path[1] == ':') start = 2;
    std::string_view base(path);
    base.remove_prefix(start);
    base = base.substr(0, base.find('.'));
    // Every device name has three or four letters: other names are told
    // apart without building a copy.
    if (base.size() != 3 && base.size() != 4) return {};
    char upper[4];
    for (size_t i = 0; i < base.size(); ++i) upper[i] = ascii_upper(base[i]);
    std::string_view candidate(upper, base.size());
    static const char* const names[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                        "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
    for (const char* name : names)
        if (candidate == name) return std::string(candidate);
    return {};
}

bool host_names_device(const std::string& path) { return !host_dos_device_name(path).empty(); }
