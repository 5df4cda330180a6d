// Error names of fault plans on the Windows host: the system's error codes.
#include <windows.h>

#include "host/fault_names.h"

// Looks a Windows error name up in a fixed table and returns its numeric code; a name without a
// row here is not recognised.
int fault_error_named(const std::string& name) {
    static const struct {
        const char* name;
        int value;
    } names[] = {
        {"ERROR_WRITE_PROTECT", ERROR_WRITE_PROTECT}, {"ERROR_NOT_READY", ERROR_NOT_READY},
        {"ERROR_CRC", ERROR_CRC},                     {"ERROR_SECTOR_NOT_FOUND", ERROR_SECTOR_NOT_FOUND},
        {"ERROR_OUT_OF_PAPER", ERROR_OUT_OF_PAPER},   {"ERROR_WRITE_FAULT", ERROR_WRITE_FAULT},
        {"ERROR_READ_FAULT", ERROR_READ_FAULT},       {"ERROR_GEN_FAILURE", ERROR_GEN_FAILURE},
        {"ERROR_DISK_FULL", ERROR_DISK_FULL},         {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED},
        {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND},
    };
    // Compares whole strings, case included: "error_crc" does not match.
    for (const auto& n : names)
        if (name == n.name) return n.value;
    // 0 is ERROR_SUCCESS, which no row holds, so it can only mean an unknown name.
    return 0;
}
