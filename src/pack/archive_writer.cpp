#include "pack/archive_writer.h"

#include <ctime>

#include "format/dos_date.h"

uint32_t dos_date_time_from_unix(int64_t unix_time) {
    time_t t = static_cast<time_t>(unix_time);
    struct tm local;
#ifdef _WIN32
    if (localtime_s(&local, &t) != 0) return dos_time_earliest;
#else
    if (!localtime_r(&t, &local)) return dos_time_earliest;
#endif
    return dos_date_time_pack({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec});
}
