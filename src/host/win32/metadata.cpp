// POSIX metadata of extracted entries on the Windows host, which keeps no
// mode bits: a mode without the owner's write bit becomes the read-only
// attribute; times are set through a handle opened for its attributes (of
// the link itself when asked); symbolic links are made by CreateSymbolicLinkW
// where the system allows it. File identity is the volume serial number and
// the file index of GetFileInformationByHandle,
// which also counts the names of a file.
#include "host/win32/win32_host.h"

namespace {

HANDLE open_for_attributes(const std::string& path, bool of_link) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (of_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    return CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

bool identity_of(HANDLE h, uint64_t* device, uint64_t* inode) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    *device = info.dwVolumeSerialNumber;
    *inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace

int host_set_permissions(const std::string& path, uint32_t permission_bits) {
    std::wstring wide = wide_path(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return -1;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    DWORD wanted = (attributes & 0x27) & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (!(permission_bits & 0200)) wanted |= FILE_ATTRIBUTE_READONLY;
    if (wanted == (attributes & 0x27)) return 0;
    return SetFileAttributesW(wide.c_str(), wanted ? wanted : FILE_ATTRIBUTE_NORMAL) ? 0 : -1;
}

int host_set_utc_time(const std::string& path, int64_t seconds, uint32_t nanoseconds, bool of_link) {
    FILETIME when;
    if (!utc_file_time(seconds, nanoseconds, &when)) return -1;
    HANDLE h = open_for_attributes(path, of_link);
    if (h == INVALID_HANDLE_VALUE) return -1;
    bool ok = SetFileTime(h, nullptr, &when, &when) != 0;
    CloseHandle(h);
    return ok ? 0 : -1;
}

int host_make_symlink(const std::string& target, const std::string& path) {
    constexpr DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    return CreateSymbolicLinkW(wide_path(path).c_str(), wide_path(target).c_str(), unprivileged) ? 0 : -1;
}

// No creation mask and no set-user-ID bits on this host.
uint32_t host_creation_mask() { return 0; }
bool host_has_root_rights() { return false; }

bool host_file_identity(const std::string& path, uint64_t* device, uint64_t* inode) {
    HANDLE h = CreateFileW(wide_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = identity_of(h, device, inode);
    CloseHandle(h);
    return ok;
}

bool host_handle_identity(HostHandle h, uint64_t* device, uint64_t* inode) {
    HANDLE handle = win_handle(h);
    return handle != INVALID_HANDLE_VALUE && identity_of(handle, device, inode);
}

unsigned host_handle_link_count(HostHandle h) {
    HANDLE handle = win_handle(h);
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    return static_cast<unsigned>(info.nNumberOfLinks);
}
