// Output below a directory on the Windows host (see host.h). Every component
// of the part from the archive is opened relative to the handle of the one
// before it (NtCreateFile with that handle as the root directory), with
// FILE_OPEN_REPARSE_POINT, so that a reparse point (symbolic link, junction,
// mount point) is opened itself and refused rather than followed. Each name
// opened is also checked against its directory's own entry for that name
// (NtQueryDirectoryFile): the entry must be no reparse point and carry the
// file ID of the object the handle is open on, and the object's name must be
// the directory's followed by that name. That catches a system that follows
// a link whatever the flags (wine follows Unix symbolic links; it lists a
// link to a directory as a reparse point, one to a file as the file, whose
// object name then lies elsewhere), and a directory swapped in between the
// open and the check (it has another ID). Files are created with
// FILE_CREATE in the directory reached, renamed and deleted through their
// own handles, the new name given relative to the same directory.
//
// The walked chain of directories is kept, as the POSIX walk keeps its
// descriptors: the next path that shares its leading directories reuses
// their handles. A kept handle stays on the directory it was opened on even
// if that directory is renamed meanwhile; it was reached without a link, so
// it still lies where the walk found it, below the base.
#include <cstring>
#include <string>
#include <vector>

#include "host/dos_device_name.h"
#include "host/win32/nt_files.h"
#include "host/win32/win32_host.h"

namespace {

const ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct Chain {
    std::string base;
    HANDLE base_handle = INVALID_HANDLE_VALUE;
    std::vector<std::string> names;  // directories below the base, in walk order
    std::vector<HANDLE> handles;     // handles[i] is the handle of names[0..i]
};
Chain chain;

unsigned temporary_counter = 0;

void drop_chain_from(size_t depth) {
    while (chain.handles.size() > depth) {
        CloseHandle(chain.handles.back());
        chain.handles.pop_back();
        chain.names.pop_back();
    }
}

void drop_all() {
    drop_chain_from(0);
    if (chain.base_handle != INVALID_HANDLE_VALUE) CloseHandle(chain.base_handle);
    chain.base_handle = INVALID_HANDLE_VALUE;
    chain.base.clear();
}

// Opens name relative to the directory dir. The handle may always read its
// attributes and be waited on; I/O through it is synchronous, as through a
// handle of CreateFileW. A failure sets the last error from the status.
NTSTATUS open_relative(HANDLE dir, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                       ULONG options, ULONG attributes, HANDLE* handle) {
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK io;
    HANDLE h = nullptr;
    NTSTATUS status = NtCreateFile(&h, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &object, &io, nullptr,
                                   attributes, share, disposition,
                                   options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    *handle = NT_SUCCESS(status) ? h : INVALID_HANDLE_VALUE;
    if (!NT_SUCCESS(status)) SetLastError(RtlNtStatusToDosError(status));
    return status;
}

// A directory's entry for one name, as the directory lists it: a link is
// not followed there.
struct Entry {
    ULONG attributes = 0;
    LONGLONG id = 0;
    LONGLONG size = 0;
    FILETIME write_time{};
    std::wstring name;  // as listed (the long name where name was a short one)
};

bool entry_of(HANDLE dir, const std::wstring& name, Entry* entry) {
    // A handle of its own: the name a listing asks for holds for the first
    // listing of a handle only.
    HANDLE listing;
    if (!NT_SUCCESS(open_relative(dir, L"", FILE_LIST_DIRECTORY, share_all, FILE_OPEN, FILE_DIRECTORY_FILE, 0,
                                  &listing)))
        return false;
    alignas(8) unsigned char buffer[sizeof(FILE_ID_BOTH_DIR_INFORMATION) + 512 * sizeof(wchar_t)];
    UNICODE_STRING mask;
    mask.Buffer = const_cast<PWSTR>(name.c_str());
    mask.Length = mask.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    IO_STATUS_BLOCK io;
    NTSTATUS status = NtQueryDirectoryFile(listing, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                                           FileIdBothDirectoryInformation, TRUE, &mask, TRUE);
    NtClose(listing);
    if (!NT_SUCCESS(status)) return false;
    const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(buffer);
    // The name is matched as a pattern: only the entry of the name itself counts.
    if (CompareStringOrdinal(info->FileName, static_cast<int>(info->FileNameLength / sizeof(wchar_t)), name.c_str(),
                             static_cast<int>(name.size()), TRUE) != CSTR_EQUAL)
        return false;
    entry->attributes = info->FileAttributes;
    entry->id = info->FileId.QuadPart;
    entry->size = info->EndOfFile.QuadPart;
    entry->write_time.dwLowDateTime = static_cast<DWORD>(info->LastWriteTime.QuadPart);
    entry->write_time.dwHighDateTime = static_cast<DWORD>(info->LastWriteTime.QuadPart >> 32);
    entry->name.assign(info->FileName, info->FileNameLength / sizeof(wchar_t));
    return true;
}

ULONG attributes_of(HANDLE h) {
    NtAttributeTag tag{};
    IO_STATUS_BLOCK io;
    if (!NT_SUCCESS(NtQueryInformationFile(h, &io, &tag, sizeof tag,
                                           static_cast<FILE_INFORMATION_CLASS>(FileAttributeTagInformation))))
        return INVALID_FILE_ATTRIBUTES;
    return tag.attributes;
}

// The system's full name of the object an open handle is on (the NT path,
// which needs no look-up of the drive letter), "" when it gives none.
std::wstring object_name_of(HANDLE h) {
    alignas(8) unsigned char buffer[sizeof(OBJECT_NAME_INFORMATION) + 2048 * sizeof(wchar_t)];
    ULONG length = 0;
    if (!NT_SUCCESS(NtQueryObject(h, ObjectNameInformation, buffer, sizeof buffer, &length))) return std::wstring();
    const auto* info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buffer);
    return std::wstring(info->Name.Buffer, info->Name.Length / sizeof(wchar_t));
}

bool same_name(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// Whether the handle, opened on name in dir, is the object the directory
// lists under that name, and that object is no reparse point. Where the
// system names both handles, the object's name is also the directory's
// followed by the name: wine lists a Unix symbolic link to a file as that
// file, and only the name of what it opened shows where it is.
bool is_listed_object(HANDLE dir, const std::wstring& name, HANDLE h) {
    ULONG attributes = attributes_of(h);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    FILE_INTERNAL_INFORMATION internal;
    IO_STATUS_BLOCK io;
    if (!NT_SUCCESS(NtQueryInformationFile(h, &io, &internal, sizeof internal, FileInternalInformation)))
        return false;
    Entry entry;
    if (!entry_of(dir, name, &entry) || (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    // A file system without stable 64-bit IDs gives 0 or -1 for them.
    LONGLONG id = internal.IndexNumber.QuadPart;
    bool ids_known = id != 0 && id != -1 && entry.id != 0 && entry.id != -1;
    if (ids_known && entry.id != id) return false;
    std::wstring object = object_name_of(h), directory = object_name_of(dir);
    if (object.empty() || directory.empty()) return true;
    if (directory.back() != L'\\') directory += L'\\';
    return same_name(object, directory + entry.name);
}

// Opens an existing name in dir as open_relative does, and keeps the handle
// only when it is the listed object (see is_listed_object); *link tells a
// name refused for that. A name this call creates (FILE_CREATE) is new in
// dir and needs no check.
NTSTATUS open_listed(HANDLE dir, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                     ULONG options, HANDLE* handle, bool* link) {
    *link = false;
    NTSTATUS status = open_relative(dir, name, access, share, disposition, options, FILE_ATTRIBUTE_NORMAL, handle);
    if (!NT_SUCCESS(status)) {
        // A reparse point that cannot be opened as asked (a file link
        // opened as a directory) still shows in the listing.
        Entry entry;
        if (status != nt_name_not_found && status != nt_no_such_file && entry_of(dir, name, &entry) &&
            (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            *link = true;
            SetLastError(ERROR_ACCESS_DENIED);
        }
        return status;
    }
    if (disposition == FILE_CREATE || is_listed_object(dir, name, *handle)) return status;
    CloseHandle(*handle);
    *handle = INVALID_HANDLE_VALUE;
    *link = true;
    SetLastError(ERROR_ACCESS_DENIED);
    return nt_access_denied;
}

// The base as a directory handle, opened by path (the user's own name, links
// followed as the system follows them).
HostBelow open_base(const std::string& base) {
    if (chain.base_handle != INVALID_HANDLE_VALUE && chain.base == base) return HostBelow::ok;
    drop_all();
    std::string name = base.empty() ? std::string(".") : base;
    while (name.size() > 1 && is_path_separator(name.back()) && name[name.size() - 2] != ':') name.pop_back();
    HANDLE h = CreateFileW(wide_path(name).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES |
                                                        SYNCHRONIZE,
                           share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return missing ? HostBelow::missing : HostBelow::failed;
    }
    ULONG attributes = attributes_of(h);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        SetLastError(ERROR_DIRECTORY);
        return HostBelow::not_directory;
    }
    chain.base = base;
    chain.base_handle = h;
    return HostBelow::ok;
}

size_t leaf_start(const std::string& below) {
    for (size_t i = below.size(); i > 0; --i)
        if (is_path_separator(below[i - 1])) return i;
    return 0;
}

// Walks to the directory holding the last component of below; *dir gets its
// handle (owned by the chain).
HostBelow walk(const std::string& base, const std::string& below, HANDLE* dir, size_t* stop) {
    *stop = 0;
    HostBelow opened = open_base(base);
    if (opened != HostBelow::ok) return opened;
    HANDLE parent = chain.base_handle;
    size_t depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < below.size(); ++i) {
        if (!is_path_separator(below[i])) continue;
        std::string name = below.substr(start, i - start);
        if (depth < chain.names.size() && chain.names[depth] == name) {
            parent = chain.handles[depth];
        } else {
            drop_chain_from(depth);
            HANDLE h;
            bool link = false;
            NTSTATUS status = open_listed(parent, wide_of(name), FILE_LIST_DIRECTORY | FILE_TRAVERSE, share_all,
                                          FILE_OPEN, FILE_DIRECTORY_FILE, &h, &link);
            if (!NT_SUCCESS(status)) {
                *stop = i;
                if (link) return HostBelow::link;
                if (status == nt_name_not_found || status == nt_no_such_file || status == nt_path_not_found)
                    return HostBelow::missing;
                return status == nt_not_a_directory ? HostBelow::not_directory : HostBelow::failed;
            }
            chain.names.push_back(name);
            chain.handles.push_back(h);
            parent = h;
        }
        ++depth;
        start = i + 1;
    }
    *stop = below.size();
    *dir = parent;
    return HostBelow::ok;
}

// The directory that holds below and the name of below in it, or
// INVALID_HANDLE_VALUE.
HANDLE holder(const std::string& base, const std::string& below, std::wstring* leaf) {
    HANDLE dir = INVALID_HANDLE_VALUE;
    size_t stop = 0;
    if (walk(base, below, &dir, &stop) != HostBelow::ok) return INVALID_HANDLE_VALUE;
    size_t at = leaf_start(below);
    if (at == below.size()) return INVALID_HANDLE_VALUE;
    *leaf = wide_of(below.substr(at));
    return dir;
}

ACCESS_MASK desired_access(HostAccess access) {
    return ((access & access_read) ? GENERIC_READ : 0) | ((access & access_write) ? GENERIC_WRITE : 0);
}

// The handle opened on an existing file for writing must not be read-only:
// Windows refuses that itself, the check keeps the rule for a process the
// system lets do more (wine run by the Unix superuser).
bool refused_as_read_only(HANDLE h) {
    ULONG attributes = attributes_of(h);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
    CloseHandle(h);
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
}

bool set_basic_attributes(HANDLE h, ULONG attributes) {
    FILE_BASIC_INFORMATION basic;
    std::memset(&basic, 0, sizeof basic);  // times of 0 stay as they are
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    IO_STATUS_BLOCK io;
    return NT_SUCCESS(NtSetInformationFile(h, &io, &basic, sizeof basic, FileBasicInformation));
}

// The status of one below-path, asked for again by the same entry within a
// few calls (the link check, the existence check, the status). Dropped when
// anything is changed through these calls or another path is asked about.
struct Memo {
    bool valid = false;
    std::string base, below;
    bool found = false;
    Entry entry;
    bool link = false;
};
Memo memo;

void forget_memo() { memo.valid = false; }

// The listed entry of below, and whether it is a link: a reparse point, or
// a name whose open leads to another object or place (is_listed_object).
bool listed_entry(const std::string& base, const std::string& below, Entry* entry, bool* link) {
    if (!(memo.valid && memo.base == base && memo.below == below)) {
        memo.valid = false;
        memo.found = false;
        memo.link = false;
        std::wstring leaf;
        HANDLE dir = holder(base, below, &leaf);
        if (dir != INVALID_HANDLE_VALUE && entry_of(dir, leaf, &memo.entry)) {
            memo.found = true;
            memo.link = (memo.entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            HANDLE h;
            if (!memo.link && NT_SUCCESS(open_listed(dir, leaf, 0, share_all, FILE_OPEN, 0, &h, &memo.link)))
                CloseHandle(h);
        }
        memo.valid = true;
        memo.base = base;
        memo.below = below;
    }
    *entry = memo.entry;
    *link = memo.link;
    return memo.found;
}

// Opens an existing name below for a change of its attributes or times.
HANDLE open_for_attributes(const std::string& base, const std::string& below, ULONG options) {
    std::wstring leaf;
    HANDLE dir = holder(base, below, &leaf);
    if (dir == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    HANDLE h;
    bool link;
    if (!NT_SUCCESS(open_listed(dir, leaf, FILE_WRITE_ATTRIBUTES, share_all, FILE_OPEN, options, &h, &link)))
        return INVALID_HANDLE_VALUE;
    return h;
}

}  // namespace

HostBelow host_below_walk(const std::string& base, const std::string& below, size_t* stop) {
    HANDLE dir;
    size_t at = 0;
    HostBelow r = walk(base, below, &dir, &at);
    if (stop) *stop = at;
    return r;
}

// A DOS device name is the system's device wherever it is named, no file of
// the directory: it is never listed, so it does not exist here, and the
// open reaches the device itself.
int host_below_info(const std::string& base, const std::string& below, HostFileInfo* info) {
    if (!host_dos_device_name(below).empty()) return -1;
    Entry entry;
    bool link = false;
    if (!listed_entry(base, below, &entry, &link)) return -1;
    *info = HostFileInfo{};
    if (link) {
        info->is_link = true;
        return 0;
    }
    info->size = entry.size;
    info->dos_date_time = dos_time_of(entry.write_time);
    info->is_directory = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info->dos_attributes = static_cast<uint16_t>(entry.attributes & 0x37);
    return 0;
}

HostKind host_below_kind(const std::string& base, const std::string& below) {
    if (!host_dos_device_name(below).empty()) return HostKind::missing;
    Entry entry;
    bool link = false;
    if (!listed_entry(base, below, &entry, &link)) return HostKind::missing;
    if (link) return HostKind::link;
    return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) ? HostKind::directory : HostKind::regular;
}

int host_below_make_directory(const std::string& base, const std::string& below) {
    forget_memo();
    std::wstring leaf;
    HANDLE dir = holder(base, below, &leaf);
    if (dir == INVALID_HANDLE_VALUE) return -1;
    HANDLE h = INVALID_HANDLE_VALUE;
    bool ok = device_call(HostOp::make_directory, true, base + below, [&] {
        return NT_SUCCESS(open_relative(dir, leaf, FILE_LIST_DIRECTORY, share_all, FILE_CREATE, FILE_DIRECTORY_FILE,
                                        FILE_ATTRIBUTE_NORMAL, &h));
    });
    if (!ok) return -1;
    CloseHandle(h);
    return 0;
}

HostHandle host_below_open(const std::string& base, const std::string& below, HostAccess access,
                           HostCreate create, HostShare share, bool exclusive) {
    std::string path = base + below;
    if (!host_dos_device_name(below).empty()) return open_path(path, access, create, share, exclusive);
    if ((access & access_write) || create != create_none) forget_memo();
    std::wstring leaf;
    HANDLE dir = holder(base, below, &leaf);
    if (dir == INVALID_HANDLE_VALUE) return -1;
    bool writes = (access & access_write) != 0;
    // Truncation follows the open, as open_path does it: a refused open
    // changes nothing.
    ULONG disposition = exclusive ? FILE_CREATE : create == create_none ? FILE_OPEN : FILE_OPEN_IF;
    HANDLE h = INVALID_HANDLE_VALUE;
    bool link = false;
    bool ok = device_call(HostOp::open, writes, path, [&] {
        return NT_SUCCESS(open_listed(dir, leaf, desired_access(access), share_flags(share), disposition,
                                      FILE_NON_DIRECTORY_FILE, &h, &link));
    });
    if (!ok) return -1;
    if (writes && !exclusive && refused_as_read_only(h)) return -1;
    if (create == create_truncate && !exclusive && !SetEndOfFile(h)) {
        DWORD error = GetLastError();
        CloseHandle(h);
        SetLastError(error);
        return -1;
    }
    return keep_handle(h, path);
}

// The create itself is the existence check: a name already there (a
// dangling link too, which no listing shows) or a way that is not there
// sets *in_the_way, and neither asks anything.
HostHandle host_below_create(const std::string& base, const std::string& below, HostAccess access, HostShare share,
                             uint32_t, bool* in_the_way) {
    *in_the_way = true;
    forget_memo();
    if (!host_dos_device_name(below).empty()) return -1;
    std::wstring leaf;
    HANDLE dir = holder(base, below, &leaf);
    if (dir == INVALID_HANDLE_VALUE) return -1;
    std::string path = base + below;
    HANDLE h = INVALID_HANDLE_VALUE;
    NTSTATUS status = 0;
    bool ok = device_call(HostOp::open, true, path, [&] {
        status = open_relative(dir, leaf, desired_access(access), share_flags(share), FILE_CREATE,
                               FILE_NON_DIRECTORY_FILE, FILE_ATTRIBUTE_NORMAL, &h);
        return NT_SUCCESS(status);
    });
    if (!ok) {
        *in_the_way = status == nt_name_collision || status == nt_name_not_found || status == nt_path_not_found ||
                      status == nt_no_such_file;
        return -1;
    }
    *in_the_way = false;
    return keep_handle(h, path);
}

unsigned host_below_link_count(const std::string& base, const std::string& below) {
    if (host_below_kind(base, below) != HostKind::regular) return 0;
    std::wstring leaf;
    HANDLE dir = holder(base, below, &leaf);
    if (dir == INVALID_HANDLE_VALUE) return 0;
    HANDLE h = INVALID_HANDLE_VALUE;
    bool link = false;
    if (!NT_SUCCESS(open_listed(dir, leaf, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                FILE_OPEN, FILE_NON_DIRECTORY_FILE, &h, &link)))
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok && !link && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? static_cast<unsigned>(info.nNumberOfLinks)
                                                                            : 0;
}

namespace {

// Copies the data of the open file source to the new file to, from its
// start.
bool copy_data(HANDLE source, HANDLE to) {
    std::vector<char> buffer(65536);
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        DWORD put = 0;
        if (!WriteFile(to, buffer.data(), got, &put, nullptr) || put != got) {
            ok = false;
            break;
        }
    }
    return ok;
}

// Copies the data of the file leaf of the held directory dir to the new file
// to; the old file is opened through the directory, as every name here is.
bool copy_old_data(HANDLE dir, const std::wstring& leaf, HANDLE to) {
    HANDLE source = INVALID_HANDLE_VALUE;
    bool link = false;
    if (!NT_SUCCESS(open_listed(dir, leaf, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
                                FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, &source, &link)))
        return false;
    bool ok = !link && copy_data(source, to);
    CloseHandle(source);
    return ok;
}

}  // namespace

HostHandle host_below_create_replacement(const std::string& base, const std::string& below, HostShare share,
                                         std::string* temporary, bool with_content) {
    forget_memo();
    std::wstring leaf;
    HANDLE dir = holder(base, below, &leaf);
    if (dir == INVALID_HANDLE_VALUE) return -1;
    std::string path = base + below;
    // The old file must be one that could be opened for writing now.
    HANDLE probe;
    bool link;
    if (!NT_SUCCESS(open_listed(dir, leaf, GENERIC_WRITE, share_flags(share), FILE_OPEN, FILE_NON_DIRECTORY_FILE,
                                &probe, &link)))
        return -1;
    ULONG attributes = attributes_of(probe);
    CloseHandle(probe);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }

    std::string prefix = below.substr(0, leaf_start(below));
    // The replacement keeps the old file's hidden and system attributes; it
    // is written to, so it has changed since the last backup.
    ULONG kept = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) | FILE_ATTRIBUTE_ARCHIVE;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".dz" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(temporary_counter++) + ".tmp";
        HANDLE h = INVALID_HANDLE_VALUE;
        NTSTATUS status = 0;
        bool ok = device_call(HostOp::open, true, path, [&] {
            // DELETE too: a copy that fails takes the new file away through it.
            status = open_relative(dir, wide_of(name), GENERIC_READ | GENERIC_WRITE | (with_content ? DELETE : 0),
                                   share_flags(share), FILE_CREATE, FILE_NON_DIRECTORY_FILE, kept, &h);
            return NT_SUCCESS(status);
        });
        if (ok) {
            if (with_content && !copy_old_data(dir, leaf, h)) {
                // The new file goes again, through its own handle.
                FILE_DISPOSITION_INFORMATION gone;
                gone.DoDeleteFile = TRUE;
                IO_STATUS_BLOCK io;
                NtSetInformationFile(h, &io, &gone, sizeof gone, FileDispositionInformation);
                CloseHandle(h);
                return -1;
            }
            *temporary = prefix + name;
            return keep_handle(h, path);
        }
        if (status != nt_name_collision) return -1;
    }
    return -1;
}

int host_below_rename(const std::string& base, const std::string& from, const std::string& to) {
    forget_memo();
    size_t at = leaf_start(from);
    if (from.compare(0, at, to, 0, leaf_start(to)) != 0 || leaf_start(to) != at) return -1;
    std::wstring from_leaf;
    HANDLE dir = holder(base, from, &from_leaf);
    if (dir == INVALID_HANDLE_VALUE) return -1;
    std::wstring to_leaf = wide_of(to.substr(at));
    Entry existing;
    if (entry_of(dir, to_leaf, &existing) && (existing.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return -1;
    HANDLE h;
    bool link;
    if (!NT_SUCCESS(open_listed(dir, from_leaf, DELETE, share_all, FILE_OPEN, FILE_NON_DIRECTORY_FILE, &h, &link)))
        return -1;
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFORMATION) + to_leaf.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = dir;
    rename->FileNameLength = static_cast<ULONG>(to_leaf.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, to_leaf.data(), rename->FileNameLength);
    IO_STATUS_BLOCK io;
    NTSTATUS status = NtSetInformationFile(h, &io, rename, static_cast<ULONG>(buffer.size()), FileRenameInformation);
    CloseHandle(h);
    if (!NT_SUCCESS(status)) SetLastError(RtlNtStatusToDosError(status));
    return NT_SUCCESS(status) ? 0 : -1;
}

// As host_delete: a read-only file is kept.
int host_below_delete(const std::string& base, const std::string& below) {
    forget_memo();
    std::wstring leaf;
    HANDLE dir = holder(base, below, &leaf);
    if (dir == INVALID_HANDLE_VALUE) return -1;
    HANDLE h;
    bool link;
    if (!NT_SUCCESS(open_listed(dir, leaf, DELETE, share_all, FILE_OPEN, FILE_NON_DIRECTORY_FILE, &h, &link)))
        return -1;
    ULONG attributes = attributes_of(h);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY)) {
        CloseHandle(h);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    FILE_DISPOSITION_INFORMATION disposition;
    disposition.DoDeleteFile = TRUE;
    IO_STATUS_BLOCK io;
    NTSTATUS status = NtSetInformationFile(h, &io, &disposition, sizeof disposition, FileDispositionInformation);
    CloseHandle(h);
    return NT_SUCCESS(status) ? 0 : -1;
}

int host_below_set_attributes(const std::string& base, const std::string& below, uint16_t dos_attributes) {
    forget_memo();
    HANDLE h = open_for_attributes(base, below, 0);
    if (h == INVALID_HANDLE_VALUE) return -1;
    bool ok = set_basic_attributes(h, dos_attributes & 0x27);
    CloseHandle(h);
    return ok ? 0 : -1;
}

// A directory keeps no mode here: only its time is set.
int host_below_set_directory_metadata(const std::string& base, const std::string& below, uint32_t,
                                      int64_t seconds, uint32_t nanoseconds) {
    forget_memo();
    FILETIME when;
    if (!utc_file_time(seconds, nanoseconds, &when)) return -1;
    HANDLE h = open_for_attributes(base, below, FILE_DIRECTORY_FILE);
    if (h == INVALID_HANDLE_VALUE) return -1;
    bool ok = SetFileTime(h, nullptr, &when, &when) != 0;
    CloseHandle(h);
    return ok ? 0 : -1;
}

// CreateSymbolicLinkW takes a path only: the link is made by path in the
// directory walked to, and then must be listed there as a reparse point. A
// system may report a link made that is not there (wine does), and a link
// made elsewhere (the directory swapped meanwhile) is not the one asked
// for: both are failures.
int host_below_make_symlink(const std::string& base, const std::string& below, const std::string& target,
                            int64_t seconds, uint32_t nanoseconds) {
    forget_memo();
    std::wstring leaf;
    HANDLE dir = holder(base, below, &leaf);
    if (dir == INVALID_HANDLE_VALUE) return -1;
    if (host_make_symlink(target, base + below) != 0) return -1;
    Entry entry;
    if (!entry_of(dir, leaf, &entry) || !(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return -1;
    FILETIME when;
    HANDLE h;
    if (utc_file_time(seconds, nanoseconds, &when) &&
        NT_SUCCESS(open_relative(dir, leaf, FILE_WRITE_ATTRIBUTES, share_all, FILE_OPEN, 0, 0, &h))) {
        SetFileTime(h, nullptr, &when, &when);
        CloseHandle(h);
    }
    return 0;
}

void host_below_release() {
    drop_all();
    forget_memo();
}
