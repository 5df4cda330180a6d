// Device errors on the Windows host. The system reports a device error as a
// failed call; its error codes 19 to 31 (ERROR_WRITE_PROTECT to
// ERROR_GEN_FAILURE) are, in the same order, the DOS critical-error codes 0
// to 12: write protect, unknown unit, not ready, bad command, CRC, bad
// length, seek, unknown medium, sector not found, out of paper, write fault,
// read fault, general failure. Those go to the retry dialogue; every other
// failure (a full disk, a missing file, a refused access or sharing
// violation) is an ordinary one that retrying cannot mend.
//
// The system's own error pop-ups ("There is no disk in the drive") are
// turned off with SetErrorMode when the dialogue is installed, so that the
// module's question is the only one.
//
// The drive is the letter of the path's full form; a DOS device name as the
// last component is reported as that device, padded to eight characters as
// DOS keeps it; a path on no drive letter (a network share) and a failure on
// a handle whose path is not known are a "Critical device error".
#include <cctype>
#include <cstring>
#include <string>

#include "host/device_dialogue.h"
#include "host/win32/win32_host.h"

namespace {

constexpr int first_critical_code = ERROR_WRITE_PROTECT;  // 19
constexpr int last_critical_code = ERROR_GEN_FAILURE;     // 31

int drive_of(const std::string& path) {
    std::wstring wide = wide_path(path);
    wchar_t full[MAX_PATH + 1];
    DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH + 1, full, nullptr);
    if (n >= 2 && n <= MAX_PATH && full[1] == L':' && std::isalpha(static_cast<int>(full[0] & 0x7F)))
        return std::toupper(static_cast<int>(full[0] & 0x7F)) - 'A';
    return -1;
}

}  // namespace

bool host_describe_device_error(int error_number, bool is_write, const std::string& path, DeviceError* error) {
    *error = DeviceError{};
    if (error_number < first_critical_code || error_number > last_critical_code) return false;
    error->is_write = is_write;
    error->device_error = static_cast<uint8_t>(error_number - first_critical_code);
    if (path.empty()) {
        error->not_disk = true;
        return true;
    }
    std::string device = host_dos_device_name(path);
    if (!device.empty()) {
        error->not_disk = true;
        error->char_device = true;
        set_device_name(error, device);
        return true;
    }
    int drive = drive_of(path);
    if (drive < 0) {
        error->not_disk = true;
        return true;
    }
    error->drive = static_cast<uint8_t>(drive);
    return true;
}

void take_over_device_errors() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
}
