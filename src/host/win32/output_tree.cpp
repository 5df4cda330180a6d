// Output below a directory on the Windows host. Windows offers no walk from
// an open directory handle to the plain API, so the part below the base is
// checked by path, one component at a time: a component that is a reparse
// point (symbolic link, junction, mount point) or whose final path shows a
// link (host_is_symlink) stops the walk, and nothing is made or opened
// through it. Each operation walks again before it acts.
#include <string>
#include <vector>

#include "host/dos_device_name.h"
#include "host/win32/win32_host.h"

namespace {

unsigned temporary_counter = 0;

// The ends of the components of below (positions of the separator after
// each, or below.size()).
std::vector<size_t> component_ends(const std::string& below) {
    std::vector<size_t> ends;
    for (size_t i = 0; i < below.size(); ++i)
        if (is_path_separator(below[i])) ends.push_back(i);
    ends.push_back(below.size());
    return ends;
}

HostKind kind_of(const std::string& path) {
    if (host_is_symlink(path)) return HostKind::link;
    DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return HostKind::missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return HostKind::directory;
    if (!host_dos_device_name(path).empty()) return HostKind::other;
    return HostKind::regular;
}

// The walk, then below itself: neither may be or pass a link.
bool reachable(const std::string& base, const std::string& below) {
    size_t stop = 0;
    return host_below_walk(base, below, &stop) == HostBelow::ok && kind_of(base + below) != HostKind::link;
}

}  // namespace

namespace {

HostBelow walk(const std::string& base, const std::string& below, size_t* stop) {
    *stop = 0;
    if (!base.empty()) {
        DWORD attributes = GetFileAttributesW(wide_path(base).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return HostBelow::failed;
    }
    std::vector<size_t> ends = component_ends(below);
    for (size_t i = 0; i + 1 < ends.size(); ++i) {
        *stop = ends[i];
        switch (kind_of(base + below.substr(0, ends[i]))) {
        case HostKind::missing:
            return HostBelow::missing;
        case HostKind::link:
            return HostBelow::link;
        case HostKind::directory:
            break;
        default:
            return HostBelow::not_directory;
        }
    }
    *stop = below.size();
    return HostBelow::ok;
}

}  // namespace

HostBelow host_below_walk(const std::string& base, const std::string& below, size_t* stop) {
    size_t at = 0;
    HostBelow r = walk(base, below, &at);
    if (stop) *stop = at;
    return r;
}

int host_below_info(const std::string& base, const std::string& below, HostFileInfo* info) {
    size_t stop = 0;
    if (host_below_walk(base, below, &stop) != HostBelow::ok) return -1;
    std::string path = base + below;
    if (kind_of(path) == HostKind::link) {
        *info = HostFileInfo{};
        info->is_link = true;
        return 0;
    }
    if (host_file_info(path, info) != 0) return -1;
    info->is_link = false;
    return 0;
}

HostKind host_below_kind(const std::string& base, const std::string& below) {
    size_t stop = 0;
    if (host_below_walk(base, below, &stop) != HostBelow::ok) return HostKind::missing;
    return kind_of(base + below);
}

int host_below_make_directory(const std::string& base, const std::string& below) {
    if (!reachable(base, below)) return -1;
    return host_make_directory(base + below);
}

HostHandle host_below_open(const std::string& base, const std::string& below, HostAccess access,
                           HostCreate create, HostShare share, bool exclusive) {
    if (!reachable(base, below)) return -1;
    return open_path(base + below, access, create, share, exclusive);
}

// The name is looked at first, as before any open of an output here: the
// permission bits have no counterpart on this host.
HostHandle host_below_create(const std::string& base, const std::string& below, HostAccess access, HostShare share,
                             uint32_t, bool* in_the_way) {
    size_t stop = 0;
    *in_the_way = !host_dos_device_name(below).empty() || host_below_walk(base, below, &stop) != HostBelow::ok ||
                  host_below_kind(base, below) != HostKind::missing;
    if (*in_the_way) return -1;
    return host_below_open(base, below, access, create_truncate, share, true);
}

HostHandle host_below_create_replacement(const std::string& base, const std::string& below, HostShare share,
                                         std::string* temporary) {
    if (!reachable(base, below)) return -1;
    std::string path = base + below;
    std::wstring old_path = wide_path(path);
    // The old file must be one that could be opened for writing now.
    DWORD attributes = GetFileAttributesW(old_path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return -1;
    HANDLE probe = CreateFileW(old_path.c_str(), GENERIC_WRITE, share_flags(share), nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return -1;
    CloseHandle(probe);

    size_t leaf = below.find_last_of("\\/");
    std::string prefix = leaf == std::string::npos ? std::string() : below.substr(0, leaf + 1);
    // The replacement keeps the old file's hidden and system attributes; it
    // is written to, so it has changed since the last backup.
    DWORD kept = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) | FILE_ATTRIBUTE_ARCHIVE;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".dz" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(temporary_counter++) + ".tmp";
        std::string temp_path = base + prefix + name;
        HANDLE handle = INVALID_HANDLE_VALUE;
        bool ok = device_call(HostOp::open, true, path, [&] {
            handle = CreateFileW(wide_path(temp_path).c_str(), GENERIC_READ | GENERIC_WRITE, share_flags(share),
                                 nullptr, CREATE_NEW, kept, nullptr);
            return handle != INVALID_HANDLE_VALUE;
        });
        if (ok) {
            *temporary = prefix + name;
            return keep_handle(handle, path);
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return -1;
    }
    return -1;
}

int host_below_rename(const std::string& base, const std::string& from, const std::string& to) {
    if (!reachable(base, from)) return -1;
    size_t stop = 0;
    if (host_below_walk(base, to, &stop) != HostBelow::ok || kind_of(base + to) == HostKind::link) return -1;
    return MoveFileExW(wide_path(base + from).c_str(), wide_path(base + to).c_str(), MOVEFILE_REPLACE_EXISTING) ? 0
                                                                                                                 : -1;
}

int host_below_delete(const std::string& base, const std::string& below) {
    if (!reachable(base, below)) return -1;
    return host_delete(base + below);
}

int host_below_set_attributes(const std::string& base, const std::string& below, uint16_t dos_attributes) {
    if (!reachable(base, below)) return -1;
    return host_set_attributes(base + below, dos_attributes);
}

// A directory keeps no mode here: only its time is set.
int host_below_set_directory_metadata(const std::string& base, const std::string& below, uint32_t,
                                      int64_t seconds, uint32_t nanoseconds) {
    if (!reachable(base, below)) return -1;
    return host_set_utc_time(base + below, seconds, nanoseconds, false);
}

int host_below_make_symlink(const std::string& base, const std::string& below, const std::string& target,
                            int64_t seconds, uint32_t nanoseconds) {
    size_t stop = 0;
    if (host_below_walk(base, below, &stop) != HostBelow::ok) return -1;
    if (host_make_symlink(target, base + below) != 0) return -1;
    // A system may report a link made that is not there (wine does): only a
    // reparse point at the name counts.
    DWORD attributes = GetFileAttributesW(wide_path(base + below).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return -1;
    host_set_utc_time(base + below, seconds, nanoseconds, true);
    return 0;
}

void host_below_release() {}
