// Writing OBZ archives: headers with every field settable and the end
// marker are the format's (HeaderFields, encode_header and end_marker in
// format/header.h); this adds the packer's byte buffers and dates. Used by
// obzpack and by the tests, which build damaged and unusual archives with
// it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/header.h"

using Bytes = std::vector<uint8_t>;

// The DOS packed date-time of a host time (local time).
uint32_t dos_date_time_from_unix(int64_t unix_time);
