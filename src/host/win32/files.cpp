// The file services of the Windows host, each from the system itself:
// CreateFileW with the DOS sharing modes as share modes, ReadFile, WriteFile,
// SetFilePointerEx, CloseHandle, GetFileType, SetFileTime,
// GetFileAttributesExW / SetFileAttributesW for status and attributes,
// CreateDirectoryW, DeleteFileW, GetDiskFreeSpaceW and GetDriveTypeW for
// drives, and SetVolumeLabelW.
//
// The read-only attribute, the sharing rules and the refusal to open a
// directory are the system's own (see is_read_only for the one repeat).
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "host/win32/win32_host.h"

namespace {

// Host handles are indexes into this table of Windows handles. The run's
// workers read through the table too (host_read_at), so it changes only
// under its lock; each file read at a position has a second handle of its
// own for that (reader), opened on the first such read: a read at an offset
// would move the run's own handle's position.
struct Slot {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string path;
    HANDLE reader = INVALID_HANDLE_VALUE;
};

SRWLOCK slots_lock = SRWLOCK_INIT;

std::vector<Slot>& slots() {
    static std::vector<Slot> table;
    return table;
}

HostHandle add_slot_of(HANDLE handle, const std::string& path) {
    AcquireSRWLockExclusive(&slots_lock);
    auto& table = slots();
    size_t i = 0;
    while (i < table.size() && table[i].handle != INVALID_HANDLE_VALUE) ++i;
    if (i == table.size()) table.push_back(Slot{});
    table[i] = {handle, path, INVALID_HANDLE_VALUE};
    ReleaseSRWLockExclusive(&slots_lock);
    return static_cast<HostHandle>(i);
}

// DOS devices are the system's own devices: CON is the console (its input
// or its output, by the access wanted), the others open as \\.\NAME.
std::wstring device_path(const std::string& device, HostAccess access) {
    if (device == "CON") return access == access_read ? L"CONIN$" : L"CONOUT$";
    return L"\\\\.\\" + wide_of(device);
}

}  // namespace

HostHandle keep_handle(HANDLE handle, const std::string& path) { return add_slot_of(handle, path); }

DWORD share_flags(HostShare share) {
    switch (share) {
    case share_deny_none:
        return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    case share_deny_write:
        return FILE_SHARE_READ;
    case share_deny_all:
        return 0;
    default:  // compatibility mode: no rule of the module's own
        return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    }
}

namespace {

// The drive root a path lies on ("C:\", "\\server\share\"), from its full
// form; "" when the system cannot tell.
std::wstring root_of(const std::string& path) {
    std::wstring wide = wide_path(path.empty() ? std::string(".") : path);
    wchar_t root[MAX_PATH + 1];
    if (!GetVolumePathNameW(wide.c_str(), root, MAX_PATH + 1)) {
        // A path whose directories do not exist yet: the root of its drive.
        wchar_t full[MAX_PATH + 1];
        DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH + 1, full, nullptr);
        if (n < 3 || n > MAX_PATH || full[1] != L':') return std::wstring();
        return std::wstring(full, 2) + L"\\";
    }
    return root;
}

}  // namespace

HANDLE win_handle(HostHandle h) {
    AcquireSRWLockShared(&slots_lock);
    auto& table = slots();
    HANDLE handle = h < 0 || static_cast<size_t>(h) >= table.size() ? INVALID_HANDLE_VALUE
                                                                      : table[static_cast<size_t>(h)].handle;
    ReleaseSRWLockShared(&slots_lock);
    return handle;
}

HANDLE win_reader_handle(HostHandle h) {
    AcquireSRWLockExclusive(&slots_lock);
    auto& table = slots();
    HANDLE reader = INVALID_HANDLE_VALUE;
    if (h >= 0 && static_cast<size_t>(h) < table.size() && table[static_cast<size_t>(h)].handle != INVALID_HANDLE_VALUE) {
        Slot& slot = table[static_cast<size_t>(h)];
        if (slot.reader == INVALID_HANDLE_VALUE)
            slot.reader = ReOpenFile(slot.handle, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     FILE_FLAG_RANDOM_ACCESS);
        reader = slot.reader;
    }
    ReleaseSRWLockExclusive(&slots_lock);
    return reader;
}

const std::string& win_handle_path(HostHandle h) {
    static const std::string none;
    auto& table = slots();
    if (h < 0 || static_cast<size_t>(h) >= table.size()) return none;
    return table[static_cast<size_t>(h)].path;
}

// Windows refuses to write or delete a read-only file itself; the test
// here keeps that rule for a process that the system lets do more (wine run
// by the Unix superuser).
bool is_read_only(const std::wstring& wide) {
    DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
           !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HostHandle host_open(const std::string& path, HostAccess access, HostCreate create, HostShare share) {
    return open_path(path, access, create, share, false);
}

HostHandle open_path(const std::string& path, HostAccess access, HostCreate create, HostShare share,
                     bool exclusive) {
    bool writes = (access & access_write) != 0;
    std::string device = host_dos_device_name(path);
    std::wstring wide = device.empty() ? wide_path(path) : device_path(device, access);
    if (writes && device.empty() && is_read_only(wide)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    DWORD desired = (access & access_read ? GENERIC_READ : 0) | (writes ? GENERIC_WRITE : 0);
    // Truncation follows the open (OPEN_ALWAYS, then SetEndOfFile): it keeps
    // the attributes of a hidden or system file that CREATE_ALWAYS refuses,
    // and a refused open changes nothing.
    DWORD disposition = create == create_none ? OPEN_EXISTING : OPEN_ALWAYS;
    if (exclusive) disposition = CREATE_NEW;
    if (!device.empty()) disposition = OPEN_EXISTING;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool ok = device_call(HostOp::open, writes, path, [&] {
        handle = CreateFileW(wide.c_str(), desired, share_flags(share), nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle != INVALID_HANDLE_VALUE;
    });
    if (!ok) return -1;
    if (create == create_truncate && device.empty() && GetFileType(handle) == FILE_TYPE_DISK &&
        !SetEndOfFile(handle)) {
        DWORD error = GetLastError();
        CloseHandle(handle);
        SetLastError(error);
        return -1;
    }
    return add_slot_of(handle, path);
}

long host_read(HostHandle h, void* buffer, size_t count) {
    HANDLE handle = win_handle(h);
    DWORD n = 0;
    DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    bool ok = device_call(HostOp::read, false, win_handle_path(h), [&] {
        if (ReadFile(handle, buffer, want, &n, nullptr)) return true;
        // The writer of a pipe has gone: that is the end of the data.
        if (GetLastError() == ERROR_BROKEN_PIPE) {
            n = 0;
            return true;
        }
        return false;
    });
    return ok ? static_cast<long>(n) : -1;
}

long host_write(HostHandle h, const void* buffer, size_t count) {
    HANDLE handle = win_handle(h);
    DWORD n = 0;
    DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    bool ok = device_call(HostOp::write, true, win_handle_path(h),
                          [&] { return WriteFile(handle, buffer, want, &n, nullptr) != 0; });
    return ok ? static_cast<long>(n) : -1;
}

int64_t host_seek(HostHandle h, int64_t offset, int whence) {
    LARGE_INTEGER distance, at;
    distance.QuadPart = offset;
    DWORD method = whence == 1 ? FILE_CURRENT : whence == 2 ? FILE_END : FILE_BEGIN;
    if (!SetFilePointerEx(win_handle(h), distance, &at, method)) return -1;
    return at.QuadPart;
}

int host_close(HostHandle h) {
    AcquireSRWLockExclusive(&slots_lock);
    auto& table = slots();
    Slot slot;
    if (h >= 0 && static_cast<size_t>(h) < table.size()) {
        slot = table[static_cast<size_t>(h)];
        table[static_cast<size_t>(h)] = Slot{};
    }
    ReleaseSRWLockExclusive(&slots_lock);
    if (slot.handle == INVALID_HANDLE_VALUE) return -1;
    if (slot.reader != INVALID_HANDLE_VALUE) CloseHandle(slot.reader);
    return CloseHandle(slot.handle) ? 0 : -1;
}

bool host_is_char_device(HostHandle h) {
    HANDLE handle = win_handle(h);
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR;
}

namespace {

// Sets the attributes of an open file, its times left as they are.
int set_handle_attribute_bits(HANDLE handle, DWORD attributes) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) ? 0 : -1;
}

}  // namespace

int host_set_handle_attributes(HostHandle h, uint16_t dos_attributes) {
    return set_handle_attribute_bits(win_handle(h), dos_attributes & 0x27);
}

// A mode without the owner's write bit is the read-only attribute.
int host_set_handle_permissions(HostHandle h, uint32_t permission_bits) {
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE handle = win_handle(h);
    if (!GetFileInformationByHandle(handle, &info)) return -1;
    DWORD attributes = info.dwFileAttributes & 0x27 & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (!(permission_bits & 0200)) attributes |= FILE_ATTRIBUTE_READONLY;
    return set_handle_attribute_bits(handle, attributes);
}

int host_set_handle_utc_time(HostHandle h, int64_t seconds, uint32_t nanoseconds) {
    FILETIME when;
    if (!utc_file_time(seconds, nanoseconds, &when)) return -1;
    return SetFileTime(win_handle(h), nullptr, &when, &when) ? 0 : -1;
}

int host_set_handle_time(HostHandle h, uint32_t dos_date_time) {
    FILETIME written;
    if (!file_time_of(dos_date_time, &written)) return -1;
    return SetFileTime(win_handle(h), nullptr, nullptr, &written) ? 0 : -1;
}

// Asked without the retry dialogue: a drive that is not ready gives false
// (the system's own pop-ups are off for the whole run).
// A DOS device name is the system's device, no file: it does not exist as
// one (whatever the system says of its attributes), and an open of it
// reaches the device.
bool host_path_exists(const std::string& path) {
    if (path.empty() || !host_dos_device_name(path).empty()) return false;
    return GetFileAttributesW(wide_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int host_file_info(const std::string& path, HostFileInfo* info) {
    if (path.empty()) return -1;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    info->size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    info->dos_date_time = dos_time_of(data.ftLastWriteTime);
    info->is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info->dos_attributes = static_cast<uint16_t>(data.dwFileAttributes & 0x37);
    return 0;
}

int host_set_attributes(const std::string& path, uint16_t dos_attributes) {
    if (path.empty()) return -1;
    DWORD wanted = dos_attributes & 0x27;
    return SetFileAttributesW(wide_path(path).c_str(), wanted ? wanted : FILE_ATTRIBUTE_NORMAL) ? 0 : -1;
}

int host_make_directory(const std::string& path) {
    std::wstring wide = wide_path(path);
    return device_call(HostOp::make_directory, true, path,
                       [&] { return CreateDirectoryW(wide.c_str(), nullptr) != 0; })
               ? 0
               : -1;
}

int host_delete(const std::string& path) {
    std::wstring wide = wide_path(path);
    if (is_read_only(wide)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return DeleteFileW(wide.c_str()) ? 0 : -1;
}

namespace {

// The final path of an existing file or directory, as the system resolves
// it: "" when it cannot be opened, "?" when it opens but the system gives
// no name (wine gives none past MAX_PATH characters).
std::wstring final_path_of(const std::wstring& wide) {
    HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::wstring();
    std::wstring name(1024, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= name.size()) {
        name.resize(n + 1);
        n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    CloseHandle(h);
    if (n == 0 || n >= name.size()) return L"?";
    name.resize(n);
    return name;
}

bool same_name(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

}  // namespace

// A reparse point (symbolic link, junction, mount point) is a link. So is a
// name whose final path is not its directory's final path followed by the
// name (a link the file system does not flag, as wine's view of a Unix
// symbolic link), and a name that is listed but cannot be opened (a
// dangling link, which may also show attributes without opening).
bool host_read_link(const std::string&, std::string*) { return false; }

bool host_is_symlink(const std::string& path) {
    if (!host_dos_device_name(path).empty()) return false;  // the system's device, wherever named
    std::wstring wide = wide_path(path);
    while (wide.size() > 1 && (wide.back() == L'\\')) wide.pop_back();
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(wide.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return false;
        FindClose(search);
        return true;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    size_t slash = wide.find_last_of(L"\\");
    std::wstring name = slash == std::wstring::npos ? wide : wide.substr(slash + 1);
    std::wstring parent = slash == std::wstring::npos ? std::wstring(L".") : wide.substr(0, slash + 1);
    if (name.empty() || name == L"." || name == L".." || (name.size() == 2 && name[1] == L':')) return false;
    std::wstring final_path = final_path_of(wide);
    std::wstring final_parent = final_path_of(parent);
    if (final_parent.empty() || final_parent == L"?" || final_path == L"?") return false;
    // Opening for no access at all passes every share mode: a name that
    // exists and still cannot be opened leads nowhere.
    if (final_path.empty()) return true;
    if (final_parent.back() != L'\\') final_parent += L'\\';
    return !same_name(final_path, final_parent + name);
}

int host_disk_info(const std::string& path, HostDiskInfo* info) {
    std::wstring root = root_of(path);
    DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, clusters = 0;
    if (root.empty() || !GetDiskFreeSpaceW(root.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                                           &clusters))
        return -1;
    uint64_t cluster = static_cast<uint64_t>(sectors_per_cluster) * bytes_per_sector;
    info->available_bytes = cluster * free_clusters;
    info->total_bytes = cluster * clusters;
    info->cluster_bytes = static_cast<uint32_t>(cluster);
    return 0;
}

bool host_is_removable(const std::string& path) {
    if (host_injected_removable()) return true;
    std::wstring root = root_of(path);
    return !root.empty() && GetDriveTypeW(root.c_str()) == DRIVE_REMOVABLE;
}

// The drive's own label. Windows keeps no date for a label, so the entry's
// date and time are not used here.
int host_set_volume_label(const std::string& label, char drive_letter, uint32_t) {
    std::wstring root;
    if (drive_letter != 0) {
        root = std::wstring(1, static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(drive_letter)))) +
               L":\\";
    } else {
        root = root_of(".");
        if (root.empty()) return -1;
    }
    return SetVolumeLabelW(root.c_str(), wide_of(label).c_str()) ? 0 : -1;
}
