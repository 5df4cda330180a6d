/*
 * Splits a Unix time into local calendar fields for DOS packing, falling back to dos_time_earliest
 * when that fails.
 */
#include "pack/archive_writer.h"

#include <ctime>

#include "format/dos_date.h"
#include "format/format.h"
#include "pack/os.h"

uint32_t dos_date_time_from_unix(int64_t unix_time) {
    struct tm local;
    if (!pack_os::local_time(unix_time, &local)) return dos_time_earliest;
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return dos_date_time_pack({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec});
}
