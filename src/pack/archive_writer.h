// Writing OBZ archives: main headers, local headers with every field
// settable (HeaderFields and encode_header, format/header.h), entry data and
// the end marker. Used by obzpack and by the tests, which build damaged and
// unusual archives with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/header.h"

using Bytes = std::vector<uint8_t>;

// The DOS packed date-time of a host time (local time).
uint32_t dos_date_time_from_unix(int64_t unix_time);
