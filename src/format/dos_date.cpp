/*
 * Converts between calendar fields and the packed DOS date-time by shifts and masks, and prints a
 * packed value through the same unpacking.
 */
#include "format/dos_date.h"

#include <cstdio>

uint32_t dos_date_time_pack(const DosDateTime& t) {
    if (t.year < 1980) return dos_time_earliest;
    if (t.year > 2107) return dos_time_latest;
    // The fields are not masked here, so each must already fit its bits. A second of 45 is stored
    // as 22 and unpacks as 44.
    return (static_cast<uint32_t>(t.year - 1980) << 25) | (static_cast<uint32_t>(t.month) << 21) |
           (static_cast<uint32_t>(t.day) << 16) | (static_cast<uint32_t>(t.hour) << 11) |
           (static_cast<uint32_t>(t.minute) << 5) | static_cast<uint32_t>(t.second / 2);
}

DosDateTime dos_date_time_unpack(uint32_t packed) {
    DosDateTime t;
    t.year = static_cast<int>(packed >> 25) + 1980;
    t.month = static_cast<int>((packed >> 21) & 15);
    t.day = static_cast<int>((packed >> 16) & 31);
    t.hour = static_cast<int>((packed >> 11) & 31);
    t.minute = static_cast<int>((packed >> 5) & 63);
    t.second = static_cast<int>(packed & 31) * 2;
    return t;
}

std::string format_date_time(uint32_t packed) {
    DosDateTime t = dos_date_time_unpack(packed);
    // The longest text is 19 characters plus the NUL.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}
