// DOS packed date-times and host times. The DOS fields hold local time.
//
// The C library's mktime looks at the time-zone file again on every call;
// for a run that dates thousands of files the conversion is done here from
// the calendar fields and the zone's offset, which localtime_r gives without
// rereading anything. Where the offset changes within a day of the time (a
// daylight-saving switch, whose gap or overlap mktime settles in its own
// way) mktime decides, so every result is the one mktime gives.
#include <time.h>

#include <cstring>

#include "format/dos_date.h"
#include "host/posix/files_internal.h"

namespace posix_files {

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian
// calendar; month 1 to 12, any day (days past the month's end run on).
int64_t days_from_civil(int64_t year, int month, int64_t day) {
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t year_of_era = year - era * 400;
    int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468 + (day - 1);
}

bool offset_at(time_t t, long* offset) {
    struct tm tm;
    if (!localtime_r(&t, &tm)) return false;
    *offset = tm.tm_gmtoff;
    return true;
}

time_t by_mktime(uint32_t dos) {
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    tm.tm_year = static_cast<int>(dos >> 25) + 80;
    tm.tm_mon = static_cast<int>((dos >> 21) & 15) - 1;
    tm.tm_mday = static_cast<int>((dos >> 16) & 31);
    tm.tm_hour = static_cast<int>((dos >> 11) & 31);
    tm.tm_min = static_cast<int>((dos >> 5) & 63);
    tm.tm_sec = static_cast<int>(dos & 31) * 2;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

}  // namespace

time_t local_time_of(uint32_t dos) {
    // The fields as mktime normalises them: month 0 is December of the year
    // before, months 13 to 15 run into the next year, other fields run on.
    int64_t year = static_cast<int64_t>(dos >> 25) + 1980;
    int month0 = static_cast<int>((dos >> 21) & 15) - 1;
    if (month0 < 0) {
        month0 += 12;
        --year;
    } else if (month0 >= 12) {
        month0 -= 12;
        ++year;
    }
    int64_t wall = days_from_civil(year, month0 + 1, (dos >> 16) & 31) * 86400 +
                   static_cast<int64_t>((dos >> 11) & 31) * 3600 + static_cast<int64_t>((dos >> 5) & 63) * 60 +
                   static_cast<int64_t>(dos & 31) * 2;
    // Zone offsets lie within a day, so the time sought lies within a day of
    // the wall-clock value read as UTC.
    long before = 0, after = 0;
    if (!offset_at(static_cast<time_t>(wall - 86400), &before) || !offset_at(static_cast<time_t>(wall + 86400), &after) ||
        before != after)
        return by_mktime(dos);
    return static_cast<time_t>(wall - before);
}

// Times before 1980 or after 2107 do not fit the DOS fields: they are held at
// the first and the last DOS time.
uint32_t dos_time_of(time_t t) {
    struct tm tm;
    if (!localtime_r(&t, &tm)) return dos_time_earliest;
    return dos_date_time_pack({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

}  // namespace posix_files
