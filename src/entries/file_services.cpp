// File-system services for listing, extraction and the overwrite decisions:
// existence and status of paths, free space, opening with sharing modes,
// dates, attributes, deletion, directory creation and the volume label.
// Every operation reports failure by its result; only open_or_fail ends the
// run and only make_directories prints.
#include "entries/file_services.h"

#include <cstring>
#include <string>

#include "common/records.h"
#include "format/ascii.h"
#include "frame/console.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "host/host.h"
#include "host/stream.h"

namespace {

// The stored output noted by build_output_path, and its temporary file.
struct StoredOutput {
    std::string path;
    size_t stored_from = 0;
    std::string temporary;
    bool active = false;
} stored_output;

// The output of a file carried to the next volume, noted when it was
// carried: it is finished (or closed at the end of the set) while other
// entries have their own notes.
StoredOutput carried_output;

bool split_by(const StoredOutput& noted, const std::string& path, std::string* base, std::string* below) {
    if (!noted.active || path.size() < noted.stored_from) return false;
    if (path != noted.path && (noted.temporary.empty() || path != noted.temporary)) return false;
    base->assign(path, 0, noted.stored_from);
    below->assign(path, noted.stored_from);
    return true;
}

// For a noted path: its target directory part and its stored part.
bool stored_split(const std::string& path, std::string* base, std::string* below) {
    return split_by(stored_output, path, base, below) || split_by(carried_output, path, base, below);
}

// A user's path as the directory part and its last component.
void user_split(const std::string& path, std::string* base, std::string* leaf) {
    size_t at = 0;
    for (size_t i = 0; i < path.size(); ++i)
        if (is_path_separator(path[i])) at = i + 1;
    *base = path.substr(0, at);
    *leaf = path.substr(at);
}

HostAccess access_of(const char* mode, HostCreate* create, bool* binary) {
    *binary = false;
    bool plus = false;
    for (int i = 1; i <= 2 && mode[i - 1] && mode[i]; ++i) {
        if (mode[i] == '+') plus = true;
        if (mode[i] == 'b') *binary = true;
    }
    *create = mode[0] == 'r' ? create_none : mode[0] == 'w' ? create_truncate : create_append;
    return plus ? access_read_write : mode[0] == 'r' ? access_read : access_write;
}

HostShare share_of(HostAccess access) {
    return settings.no_share ? share_compat : (access == access_read ? share_deny_none : share_deny_write);
}

// A text file that is written gets a larger buffer: its CR LF conversion
// copies every byte into the buffer, and each buffer full is a system call.
const size_t text_write_buffer = 65536;

Stream* attach(HostHandle h, HostAccess access, HostCreate create, bool binary, int64_t offset = -1) {
    if (h < 0) return nullptr;
    Stream* s = stream_attach(h, (access & access_read) != 0, (access & access_write) != 0, !binary,
                              create == create_append, offset);
    if (!binary && (access & access_write)) stream_set_buffer(s, text_write_buffer);
    return s;
}

// A temporary beside the file below base that takes its place once whole
// (with_content: a copy of the file, to append to); its path goes to
// *temporary and, for a stored name, to the exit handler's note.
HostHandle open_replacement(const std::string& base, const std::string& below, HostShare share, bool stored,
                            bool with_content, std::string* temporary) {
    std::string made;
    HostHandle h = host_below_create_replacement(base, below, share, &made, with_content);
    if (h < 0) return -1;
    *temporary = base + made;
    if (stored) stored_output.temporary = *temporary;
    return h;
}

}  // namespace

void note_stored_output(const std::string& path, size_t stored_from) {
    stored_output.path = path;
    stored_output.stored_from = stored_from;
    stored_output.temporary.clear();
    stored_output.active = true;
}

void forget_stored_output() {
    // Cleared in place: the next entry's path reuses the room.
    stored_output.path.clear();
    stored_output.stored_from = 0;
    stored_output.temporary.clear();
    stored_output.active = false;
}

void note_carried_output(const std::string& path, const std::string& temporary) {
    carried_output = StoredOutput{};
    if (stored_output.active && stored_output.path == path) {
        carried_output = stored_output;
        carried_output.temporary = temporary;
    }
}

bool stored_output_parts(const std::string& path, std::string* base, std::string* below) {
    return stored_split(path, base, below);
}

bool file_exists(const std::string& path) {
    // A stat-like query never goes to the device-error dialogue: a drive that
    // cannot answer simply has no such file.
    std::string base, below;
    if (stored_split(path, &base, &below)) return host_below_kind(base, below) != HostKind::missing;
    return host_path_exists(path);
}

bool directory_exists(const std::string& path) {
    std::string base, below;
    if (stored_split(path, &base, &below)) return host_below_kind(base, below) == HostKind::directory;
    HostFileInfo info;
    return host_file_info(path, &info) == 0 && info.is_directory;
}

int file_status(const std::string& path, FileStatus* status) {
    HostFileInfo info;
    std::string base, below;
    if (stored_split(path, &base, &below)) {
        if (host_below_info(base, below, &info) != 0 || info.is_link) return -1;
    } else if (host_file_info(path, &info) != 0) {
        return -1;
    }
    // Sizes are 32-bit; a larger host file shows the largest size.
    status->size = info.size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(info.size);
    status->date_time = info.dos_date_time;
    status->kind = info.is_directory ? 3 : 0;
    status->attributes = info.dos_attributes;
    status->archive_bit = (info.dos_attributes & attribute_archive) ? 1 : 0;
    return 0;
}

DiskFreeInfo disk_free_info(const std::string& path) {
    DiskFreeInfo result;
    size_t start = 0;
    while (start < path.size() && path[start] == ' ') ++start;
    // A drive the host does not know is not valid.
    HostDiskInfo info;
    if (host_disk_info(path.substr(start), &info) != 0 || info.cluster_bytes == 0) {
        result.sectors_per_cluster = 0xFFFF;
        return result;
    }
    // A cluster is described as 512-byte sectors where it divides evenly.
    uint32_t cluster = info.cluster_bytes;
    if (cluster >= 512 && cluster % 512 == 0) {
        result.bytes_per_sector = 512;
        result.sectors_per_cluster = cluster / 512;
    } else {
        result.bytes_per_sector = cluster;
        result.sectors_per_cluster = 1;
    }
    auto clusters = [cluster](uint64_t bytes) {
        uint64_t n = bytes / cluster;
        return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
    };
    result.available_clusters = clusters(info.available_bytes);
    result.total_clusters = clusters(info.total_bytes);
    return result;
}

uint32_t free_disk_space(const std::string& path) {
    DiskFreeInfo info = disk_free_info(path);
    if (info.sectors_per_cluster == 0xFFFF) return 2147483647u;
    // Today's disks overflow 32 bits: the count is held at the largest
    // positive 32-bit number.
    uint64_t bytes = static_cast<uint64_t>(info.available_clusters) * info.sectors_per_cluster * info.bytes_per_sector;
    return bytes > 2147483647u ? 2147483647u : static_cast<uint32_t>(bytes);
}

Stream* open_shared(const std::string& path, const char* mode) {
    if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return nullptr;
    HostCreate create;
    bool binary;
    HostAccess access = access_of(mode, &create, &binary);
    HostShare share = share_of(access);
    std::string base, below;
    HostHandle h = stored_split(path, &base, &below) ? host_below_open(base, below, access, create, share, false)
                                                     : host_open(path, access, create, share);
    return attach(h, access, create, binary);
}

Stream* open_output(const std::string& path, const char* mode, std::string* temporary) {
    temporary->clear();
    HostCreate create;
    bool binary;
    HostAccess access = access_of(mode, &create, &binary);
    HostShare share = share_of(access);
    std::string base, below;
    bool stored = stored_split(path, &base, &below);
    if (!stored) {
        user_split(path, &base, &below);
        if (below.empty() || below == "." || below == ".." || host_names_device(path))
            return open_shared(path, mode);
    }
    if (stored ? host_archive_names_devices() && host_names_device(below) : host_names_device(below))
        return open_shared(path, mode);
    switch (host_below_kind(base, below)) {
    case HostKind::missing:
        return attach(host_below_open(base, below, access, create, share, true), access, create, binary, 0);
    case HostKind::regular:
        return attach(open_replacement(base, below, share, stored, false, temporary), access, create, binary, 0);
    default:
        // A stored name never leads through a link or into a special file;
        // the user's own may name a device, a pipe or a link on purpose.
        return stored ? nullptr : open_shared(path, mode);
    }
}

Stream* open_continuation(const std::string& path, const char* mode, std::string* temporary) {
    temporary->clear();
    HostCreate create;
    bool binary;
    HostAccess access = access_of(mode, &create, &binary);
    HostShare share = share_of(access);
    std::string base, below;
    bool stored = stored_split(path, &base, &below);
    if (!stored) user_split(path, &base, &below);
    // Looked at without opening it: a file with other names is never
    // opened for writing (which would mark it changed).
    if (below.empty() || host_below_link_count(base, below) <= 1) {
        Stream* s = open_shared(path, mode);
        // No regular file with one name (a pipe, or a name given to it
        // meanwhile): refused. A device is the caller's to judge.
        if (s && !is_character_device(s) && host_handle_link_count(s->handle) != 1) {
            stream_close(s);
            return nullptr;
        }
        return s;
    }
    return attach(open_replacement(base, below, share, stored, true, temporary), access, create, binary);
}

Stream* create_new_output(const std::string& path, const char* mode, uint32_t permissions, bool* in_the_way) {
    *in_the_way = true;
    // Kept from entry to entry, so that their room is reused.
    static std::string base, below;
    // A device name is in the way too: the host says so.
    if (!split_by(stored_output, path, &base, &below)) return nullptr;
    HostCreate create;
    bool binary;
    HostAccess access = access_of(mode, &create, &binary);
    HostHandle h = host_below_create(base, below, access, share_of(access), permissions, in_the_way);
    return attach(h, access, create, binary, 0);
}

int commit_output(const std::string& temporary, const std::string& path) {
    if (temporary.empty()) return 0;
    std::string base, from, to;
    if (stored_split(path, &base, &to)) {
        from = temporary.substr(base.size());
    } else {
        user_split(temporary, &base, &from);
        std::string path_base;
        user_split(path, &path_base, &to);
    }
    return host_below_rename(base, from, to) == 0 ? 0 : -1;
}

int set_output_time(Stream* s, uint32_t date_time) {
    if (!s || stream_flush(s) != 0) return -1;
    return host_set_handle_time(s->handle, date_time) == 0 ? 0 : -1;
}

int set_output_attributes(Stream* s, int attributes) {
    if (!s) return -1;
    return host_set_handle_attributes(s->handle, static_cast<uint16_t>(attributes & 0x27)) == 0 ? 0 : -1;
}

Stream* open_or_fail(const std::string& path, const char* mode) {
    bool writes = mode && (mode[0] == 'w' || mode[0] == 'a' || std::strchr(mode, '+'));
    if (settings.overwrite_readonly && writes) host_set_attributes(path, 0);
    Stream* s = open_shared(path, mode);
    if (!s) fatal_error(msg_cannot_open, shown_name(path).c_str());
    return s;
}

int close_if_open(Stream* s) { return s ? stream_close(s) : 0; }

bool is_character_device(Stream* s) { return s && host_is_char_device(s->handle); }

int set_file_attributes(const std::string& path, int attributes) {
    uint16_t bits = static_cast<uint16_t>(attributes & 0x27);
    std::string base, below;
    if (stored_split(path, &base, &below)) return host_below_set_attributes(base, below, bits) == 0 ? 0 : -1;
    return host_set_attributes(path, bits) == 0 ? 0 : -1;
}

int set_file_time(const std::string& path, uint32_t date_time) {
    Stream* s = open_shared(path, "rb+");
    if (!s) s = open_shared(path, "rb");  // a read-only file
    if (!s) return -1;
    int result = stream_flush(s) == 0 && host_set_handle_time(s->handle, date_time) == 0 ? 0 : -1;
    if (stream_close(s) != 0) result = -1;
    return result;
}

int can_open_exclusively(const std::string& path) {
    std::string base, below;
    bool stored = stored_split(path, &base, &below);
    // Only a regular file is opened to be checked: the open of a FIFO waits
    // for a writer, for ever in a clean-up after the run's own writer has
    // gone. What is not a regular file is no output of this run to delete.
    HostFileInfo info;
    if (stored ? host_below_kind(base, below) == HostKind::other
               : host_file_info(path, &info) == 0 && info.is_special)
        return -1;
    if (settings.no_share) return 0;
    HostHandle h = stored ? host_below_open(base, below, access_read, create_none, share_deny_all, false)
                          : host_open(path, access_read, create_none, share_deny_all);
    if (h < 0) return -1;
    host_close(h);
    return 0;
}

int delete_file(const std::string& path) {
    if (can_open_exclusively(path) != 0) return -1;
    if (settings.overwrite_readonly) set_file_attributes(path, 0);
    std::string base, below;
    if (stored_split(path, &base, &below)) return host_below_delete(base, below) == 0 ? 0 : -1;
    return host_delete(path) == 0 ? 0 : -1;
}

size_t strip_path_prefix(const char* path) {
    size_t i = 0;
    for (;;) {
        const char* p = path + i;
        if (p[0] && p[1] == ':') {
            i += 2;
        } else if (p[0] == '.' && p[1] == '.' && is_path_separator(p[2])) {
            i += 3;
        } else if (p[0] == '.' && is_path_separator(p[1])) {
            i += 2;
        } else if (is_path_separator(p[0])) {
            i += 1;
        } else {
            return i;
        }
    }
}

int make_directories(const std::string& path, bool create_without_asking, int file_type) {
    bool may_create = create_without_asking || settings.yes_create_dir;
    auto allowed = [&]() {
        if (may_create) return true;
        std::string question = format_text("%s, Create this directory? ", shown_name(path).c_str());
        if (!ask(QueryKind::create_directory, question.c_str())) return false;
        may_create = true;
        return true;
    };
    std::string base, below;
    bool stored = stored_split(path, &base, &below);
    // The directories named by the user's own part are looked up as the
    // system resolves them; once the target directory has been opened they
    // are known to be there.
    size_t start = strip_path_prefix(path.c_str());
    size_t own_end = stored ? base.size() : path.size() + 1;
    bool base_known = stored && host_below_walk(base, std::string(), nullptr) == HostBelow::ok;
    for (size_t i = start; !base_known && i <= path.size() && i < own_end; ++i) {
        bool separator = i < path.size() ? is_path_separator(path[i]) : file_type == type_directory;
        if (!separator) continue;
        std::string candidate = path.substr(0, i);
        if (candidate.empty()) continue;
        HostFileInfo info;
        if (host_file_info(candidate, &info) == 0) {
            if (info.is_directory) continue;
            msg_printf("Can't make directory %s\n", shown_name(candidate).c_str());
            return 1;
        }
        if (!allowed()) return 1;
        if (host_make_directory(candidate) != 0) {
            msg_printf("Can't make directory %s\n", shown_name(candidate).c_str());
            return 1;
        }
    }
    if (!stored) return 0;
    // The stored part: walked from the target directory, each missing
    // directory made inside the one before it. A directory entry makes its
    // own last component too.
    std::string walked = file_type == type_directory ? below + "/" : below;
    for (;;) {
        size_t stop = 0;
        HostBelow r = host_below_walk(base, walked, &stop);
        if (r == HostBelow::ok) return 0;
        std::string candidate = base + below.substr(0, stop);
        if (r != HostBelow::missing || stop == 0) {
            msg_printf("Can't make directory %s\n", shown_name(candidate).c_str());
            return 1;
        }
        if (!allowed()) return 1;
        if (host_below_make_directory(base, below.substr(0, stop)) != 0) {
            msg_printf("Can't make directory %s\n", shown_name(candidate).c_str());
            return 1;
        }
    }
}

int set_volume_label(const char* label, char drive_letter, uint32_t date_time) {
    return host_set_volume_label(label ? label : "", ascii_upper(drive_letter), date_time) == 0 ? 0 : -1;
}
