// File-system services for listing, extraction and the overwrite decisions:
// existence and status of paths, free space, opening with sharing modes,
// dates, attributes, deletion, directory creation and the volume label.
// Every operation reports failure by its result; only open_or_fail ends the
// run and only make_directories prints.
#include "entries/file_services.h"

#include <cstring>
#include <string>

#include "common/records.h"
#include "frame/console.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "host/host.h"
#include "host/stream.h"

bool file_exists(const std::string& path) {
    // A stat-like query never goes to the device-error dialogue: a drive that
    // cannot answer simply has no such file.
    return host_path_exists(path);
}

int file_status(const std::string& path, FileStatus* status) {
    HostFileInfo info;
    if (host_file_info(path, &info) != 0) return -1;
    // Sizes are 32-bit; a larger host file shows the largest size.
    status->size = info.size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(info.size);
    status->date_time = info.dos_date_time;
    status->kind = info.is_directory ? 3 : 0;
    status->attributes = info.dos_attributes;
    status->archive_bit = (info.dos_attributes & 0x20) ? 1 : 0;
    return 0;
}

DiskFreeInfo disk_free_info(const std::string& path) {
    DiskFreeInfo result;
    size_t start = 0;
    while (start < path.size() && path[start] == ' ') ++start;
    // A drive designator names no drive on this host: such a drive is not
    // valid. Any other path is measured on the file system that holds it.
    if (path.size() >= start + 2 && path[start + 1] == ':') {
        result.sectors_per_cluster = 0xFFFF;
        return result;
    }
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
    if (!mode) return nullptr;
    HostCreate create;
    switch (mode[0]) {
    case 'r': create = create_none; break;
    case 'w': create = create_truncate; break;
    case 'a': create = create_append; break;
    default: return nullptr;
    }
    bool plus = false, binary = false;
    for (int i = 1; i <= 2 && mode[i - 1] && mode[i]; ++i) {
        if (mode[i] == '+') plus = true;
        if (mode[i] == 'b') binary = true;
    }
    HostAccess access = plus ? access_read_write : mode[0] == 'r' ? access_read : access_write;
    HostShare share = settings.no_share ? share_compat : (access == access_read ? share_deny_none : share_deny_write);
    HostHandle h = host_open(path, access, create, share);
    if (h < 0) return nullptr;
    return stream_attach(h, (access & access_read) != 0, (access & access_write) != 0, !binary,
                         create == create_append);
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
    return host_set_attributes(path, static_cast<uint16_t>(attributes & 0x27)) == 0 ? 0 : -1;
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
    if (settings.no_share) return 0;
    HostHandle h = host_open(path, access_read, create_none, share_deny_all);
    if (h < 0) return -1;
    host_close(h);
    return 0;
}

int delete_file(const std::string& path) {
    if (can_open_exclusively(path) != 0) return -1;
    if (settings.overwrite_readonly) host_set_attributes(path, 0);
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
    size_t start = strip_path_prefix(path.c_str());
    for (size_t i = start; i <= path.size(); ++i) {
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
        if (!may_create) {
            std::string question = format_text("%s, Create this directory? ", shown_name(path).c_str());
            if (!ask(create_directory, question.c_str())) return 1;
            may_create = true;
        }
        if (host_make_directory(candidate) != 0) {
            msg_printf("Can't make directory %s\n", shown_name(candidate).c_str());
            return 1;
        }
    }
    return 0;
}

int set_volume_label(const char* label, char drive_letter, uint32_t date_time) {
    char drive = drive_letter;
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
    return host_set_volume_label(label ? label : "", drive, date_time) == 0 ? 0 : -1;
}
