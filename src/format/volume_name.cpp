#include "format/volume_name.h"

#include <cstdio>

std::string volume_file_name(const std::string& name, int number) {
    // Only two digits fit: 100 and above wrap to 00, and so does a negative
    // number (a "-#" value below 0), which has no two-digit form.
    if (number > 99 || number < 0) number = 0;
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02d", number);
    size_t keep = name.size() >= 2 ? name.size() - 2 : 0;
    return name.substr(0, keep) + digits;
}
