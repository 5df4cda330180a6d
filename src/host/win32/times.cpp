// DOS date-time (local time) and Windows file times (UTC). The local time
// of the date itself is used (daylight saving time of that date), through
// the system's time-zone rules.
#include "host/win32/win32_host.h"

bool file_time_of(uint32_t dos_date_time, FILETIME* file_time) {
    FILETIME local;
    SYSTEMTIME local_parts, utc_parts;
    if (!DosDateTimeToFileTime(static_cast<WORD>(dos_date_time >> 16), static_cast<WORD>(dos_date_time), &local) ||
        !FileTimeToSystemTime(&local, &local_parts) ||
        !TzSpecificLocalTimeToSystemTime(nullptr, &local_parts, &utc_parts))
        return false;
    return SystemTimeToFileTime(&utc_parts, file_time) != 0;
}

uint32_t dos_time_of(const FILETIME& file_time) {
    SYSTEMTIME utc, local;
    if (!FileTimeToSystemTime(&file_time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return 0x00210000;
    if (local.wYear < 1980) return 0x00210000;  // 1980-01-01 00:00:00
    if (local.wYear > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    return (static_cast<uint32_t>(local.wYear - 1980) << 25) | (static_cast<uint32_t>(local.wMonth) << 21) |
           (static_cast<uint32_t>(local.wDay) << 16) | (static_cast<uint32_t>(local.wHour) << 11) |
           (static_cast<uint32_t>(local.wMinute) << 5) | static_cast<uint32_t>(local.wSecond / 2);
}

bool utc_file_time(int64_t seconds, uint32_t nanoseconds, FILETIME* file_time) {
    // File times count 100 ns steps from 1601; 11644473600 s lie before 1970.
    int64_t ticks = (seconds + 11644473600LL) * 10000000LL + nanoseconds / 100;
    if (ticks < 0) return false;
    file_time->dwLowDateTime = static_cast<DWORD>(ticks);
    file_time->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return true;
}
