// Devices of the POSIX host: whether a file lies on removable media, and the
// device-error dialogue for failed file operations.
//
// A POSIX system reports a device error as a failed call with an error
// number. The file operations hand every failure to host_device_error_retry;
// those the user could mend go to the registered handler as a DeviceError.
//
// Error numbers and the DOS codes they become:
//   EROFS                         0  Write protect error (read-only medium or mount)
//   EACCES on a read-only mount   0  Write protect error
//   no medium (Linux: ENOMEDIUM)  2  Not ready (no medium in the drive)
//   ENXIO                         2  Not ready (the device does not answer)
//   EIO                          10  Write fault, when writing
//                                11  Read fault, when reading
// Nothing else reaches the dialogue: a full disk (ENOSPC, EFBIG, EDQUOT) is
// handled by the callers as "Can't write file. Disk full?", and a missing
// file, a refused permission or a sharing violation is an ordinary failure
// that retrying cannot mend.
//
// Drive letters: POSIX has none. A path that starts with a letter and ':'
// names that drive; otherwise a file on removable media is reported on drive
// A and any other file on drive C, the letters under which DOS users know a
// diskette and a fixed disk. A character device (a DOS device name such as
// PRN or LPT1, or a host character device) is reported by its name, padded
// to eight characters as DOS keeps it. A failure on a handle whose path is
// not known has no drive to name: it is a "Critical device error".
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "format/ascii.h"
#include "host/dos_device_name.h"
#include "host/device_dialogue.h"
#include "host/host.h"
#include "host/posix/posix_host.h"
#include "host/posix/system.h"

namespace {

// The path itself, or its nearest ancestor that exists ("." for a relative
// path none of whose ancestors exists), in native form.
std::string nearest_existing(const std::string& path) {
    std::string native = host_native_path(path);
    struct stat st;
    while (!native.empty() && stat(native.c_str(), &st) != 0) {
        size_t slash = native.find_last_of('/');
        if (slash == std::string::npos) native.clear();
        else native.resize(slash == 0 ? 1 : slash);
    }
    return native.empty() ? "." : native;
}

bool on_read_only_mount(const std::string& path) {
    struct statvfs vfs;
    return statvfs(nearest_existing(path).c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
}

}  // namespace

bool host_is_removable(const std::string& path) {
    if (host_injected_removable()) return true;
    struct stat st;
    if (stat(nearest_existing(path).c_str(), &st) != 0) return false;
    return posix_system::is_removable_device(S_ISBLK(st.st_mode) ? st.st_rdev : st.st_dev);
}

bool host_describe_device_error(int error_number, bool is_write, const std::string& path, DeviceError* error) {
    *error = DeviceError{};
    error->is_write = is_write;
    switch (error_number) {
    case EROFS:
        error->device_error = 0;
        break;
    case EACCES:
        if (!is_write || !on_read_only_mount(path)) return false;
        error->device_error = 0;
        break;
    case ENXIO:
        error->device_error = 2;
        break;
    case EIO:
        error->device_error = is_write ? 10 : 11;
        break;
    default:
        if (!posix_system::is_no_medium_error(error_number)) return false;
        error->device_error = 2;
    }

    if (path.empty()) {
        error->not_disk = true;
        return true;
    }
    std::string device = host_dos_device_name(path);
    struct stat st;
    if (device.empty() && stat(host_native_path(path).c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        std::string native = host_native_path(path);
        device = native.substr(native.find_last_of('/') + 1);
        for (char& c : device) c = ascii_upper(c);
    }
    if (!device.empty()) {
        error->not_disk = true;
        error->char_device = true;
        set_device_name(error, device);
        return true;
    }
    if (path.size() >= 2 && path[1] == ':' && is_ascii_letter(path[0])) {
        error->drive = static_cast<uint8_t>(ascii_upper(path[0]) - 'A');
    } else {
        error->drive = host_is_removable(path) ? 0 : 2;
    }
    return true;
}

// A POSIX system asks nobody about device errors: nothing to take over.
void take_over_device_errors() {}
