// Fuzz target: any bytes as the POSIX extension record. The parser must
// never read past the bytes it is given, and a record it accepts must come
// back the same from what build_posix_record makes of it.
#include <cstdint>
#include <cstdlib>

#include "format/posix_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PosixRecord record;
    if (parse_posix_record(data, size, &record) != RecordState::good) return 0;
    std::vector<uint8_t> again = build_posix_record(record);
    PosixRecord back;
    if (parse_posix_record(again.data(), again.size(), &back) != RecordState::good) std::abort();
    if (back.mode != record.mode || back.mtime_seconds != record.mtime_seconds ||
        back.mtime_nanoseconds != record.mtime_nanoseconds || back.link_target != record.link_target)
        std::abort();
    return 0;
}
