// The DOS packed date-time: a 32-bit value with the DOS date in the high 16
// bits and the DOS time in the low 16 bits, compared as an unsigned number so
// that numeric order is time order.
//
//   bits 25..31  year - 1980     bits 11..15  hour
//   bits 21..24  month 1..12     bits  5..10  minute
//   bits 16..20  day 1..31       bits  0..4   seconds / 2
#pragma once

#include <cstdint>
#include <string>

struct DosDateTime {
    int year = 1980;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The first and the last time the fields can hold.
constexpr uint32_t dos_time_earliest = 0x00210000;  // 1980-01-01 00:00:00
constexpr uint32_t dos_time_latest = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;

// Packs calendar fields; a time before 1980 is held at the earliest DOS time,
// one after 2107 at the latest. Seconds lose their lowest bit.
uint32_t dos_date_time_pack(const DosDateTime& t);
DosDateTime dos_date_time_unpack(uint32_t packed);

// "YYYY-MM-DD hh:mm:ss", the fields as stored (no range check).
std::string format_date_time(uint32_t packed);
