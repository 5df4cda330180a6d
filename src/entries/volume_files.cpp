// Volume files of the set: an entry named like the next volume (PKG.E01 in
// the module's own folder), or a link to a volume, must not replace it
// before it is read, nor a volume already read.
#include "entries/volume_files.h"

#include <algorithm>
#include <string_view>

#include "common/records.h"
#include "host/host.h"

namespace {

size_t last_separator(const std::string& path) {
    size_t at = path.size();
    while (at > 0 && !is_path_separator(path[at - 1])) --at;
    return at;  // 0 when there is none
}

std::string folder_of(const std::string& path) {
    size_t at = last_separator(path);
    return at == 0 ? "." : at == 1 ? path.substr(0, 1) : path.substr(0, at - 1);
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A file name that a volume of the set has or would have: the volume name
// with any two digits in place of its last two characters, compared without
// ASCII case (a case-blind file system would take it for the same file).
bool named_like_a_volume(std::string_view name, std::string_view volume_name) {
    if (name.size() != volume_name.size() || name.size() < 2) return false;
    size_t stem = name.size() - 2;
    for (size_t i = 0; i < stem; ++i)
        if (ascii_upper(name[i]) != ascii_upper(volume_name[i])) return false;
    return is_digit(name[stem]) && is_digit(name[stem + 1]);
}

bool same_file(const std::string& a, const std::string& b) {
    FileId x, y;
    return host_file_identity(a, &x.device, &x.inode) && host_file_identity(b, &y.device, &y.inode) && x == y;
}

}  // namespace

bool is_volume_file_of_set(const std::string& path, bool exists) {
    FileId id;
    if (exists && host_file_identity(path, &id.device, &id.inode) &&
        std::find(volume.set_files.begin(), volume.set_files.end(), id) != volume.set_files.end())
        return true;
    const std::string& current = volume.volume_name;
    if (current.empty()) return false;
    std::string_view name = std::string_view(path).substr(last_separator(path));
    std::string_view volume_name = std::string_view(current).substr(last_separator(current));
    return named_like_a_volume(name, volume_name) && same_file(folder_of(path), folder_of(current));
}
