// POSIX metadata of extracted entries: modes, UTC times and symbolic links
// from the extension record.
#include "entries/posix_metadata.h"

#include <algorithm>
#include <vector>

#include "common/records.h"
#include "format/ascii.h"
#include "entries/file_services.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "host/host.h"

namespace {

const uint32_t set_id_bits = 06000;

bool record_good_for_entry() {
    return header.posix_state == RecordState::good && posix_record_fits_entry(header.posix, header.file_type);
}

uint32_t permissions_to_give(uint32_t mode) {
    uint32_t bits = mode & posix_permission_mask;
    if (host_has_root_rights()) return bits;
    return bits & ~host_creation_mask() & ~set_id_bits;
}

std::vector<std::string> components(const std::string& text, bool (*is_separator)(char)) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text + '/') {
        if (is_separator(c)) {
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

bool is_any_separator(char c) { return is_path_separator(c); }

size_t path_depth(const std::string& path) {
    size_t n = 0;
    for (char c : path) n += is_path_separator(c) ? 1 : 0;
    return n;
}

}  // namespace

bool posix_record_applies(bool is_device) {
    return !is_device && !settings.write_to && record_good_for_entry();
}

void warn_about_damaged_record() {
    bool damaged = header.posix_state == RecordState::damaged ||
                   (header.posix_state == RecordState::good && !record_good_for_entry());
    if (!damaged) return;
    msg_printf(", Warning! Damaged POSIX record ignored");
    record_exit_code(ErrorCode::warning);
}

void defer_directory_record(const std::string& path) {
    const PosixRecord& r = header.posix;
    PendingDirectory d{path, permissions_to_give(r.mode), r.mtime_seconds, r.mtime_nanoseconds, false, {}, {}};
    d.stored = stored_output_parts(path, &d.base, &d.below);
    pending_directories.push_back(d);
}

void apply_posix_record_to_handle(HostHandle h) { apply_posix_record_to_handle(h, header.posix); }

void apply_posix_record_to_handle(HostHandle h, const PosixRecord& r) {
    host_set_handle_permissions(h, permissions_to_give(r.mode));
    host_set_handle_utc_time(h, r.mtime_seconds, r.mtime_nanoseconds);
}

uint32_t creation_permissions() {
    const uint32_t usual = 0666;
    if (header.continues_next || !posix_record_applies(false)) return usual;
    uint32_t bits = permissions_to_give(header.posix.mode);
    bool at_once = (bits & 0600) == 0600 && !(bits & 07000) && (bits & host_creation_mask()) == 0;
    return at_once ? bits : usual;
}

void finish_directory_records() {
    // The deepest first, so that a parent's mode cannot lock out its
    // children and setting a child does not touch a parent already set.
    // The order is sorted as indices: sorting the records themselves would
    // put a large sort instantiation into the module for a short list.
    std::vector<size_t> order(pending_directories.size());
    std::vector<size_t> depth(pending_directories.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
        depth[i] = path_depth(pending_directories[i].path);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return depth[a] > depth[b]; });
    for (size_t i : order) {
        const PendingDirectory& d = pending_directories[i];
        if (d.stored) {
            host_below_set_directory_metadata(d.base, d.below, d.permissions, d.seconds, d.nanoseconds);
            continue;
        }
        host_set_permissions(d.path, d.permissions);
        host_set_utc_time(d.path, d.seconds, d.nanoseconds, false);
    }
    pending_directories.clear();
}

bool entry_is_recorded_link() {
    return !settings.write_to && record_good_for_entry() &&
           (header.posix.mode & posix_type_mask) == posix_type_link && !header.is_continuation &&
           !header.continues_next;
}

// Whether the link text target, read from the directory place (components
// below the target directory), leads to a place inside it. '/' and '\' both
// separate, on every host, so the text is judged as the strictest host would
// read it. The text may climb with leading ".." components only: after a
// name, ".." would climb from wherever that name leads. A name that is already a symbolic link
// (one made earlier in this run, say, or one the user had there) is
// followed by its own text, so a chain of relative links inside the tree is
// judged by where it ends; an absolute link on the way, a loop or a chain
// of more than 40 links is refused.
static bool target_stays_inside(std::vector<std::string>& place, const std::string& target, int links_followed) {
    bool descending = false;
    for (const std::string& part : components(target, is_any_separator)) {
        if (part == "..") {
            if (descending || place.empty()) {
                msg_printf("Link leads out of the target directory, ");
                return false;
            }
            place.pop_back();
            continue;
        }
        descending = true;
        place.push_back(part);
        std::string reached = settings.target_dir;
        for (size_t i = 0; i < place.size(); ++i) {
            if (i) reached += '/';
            reached += place[i];
        }
        std::string text;
        if (!host_is_symlink(reached)) continue;
        if (links_followed >= 40 || !host_read_link(reached, &text) || text.empty() || link_text_is_absolute(text)) {
            msg_printf("Link leads through the symbolic link %s, ", reached.c_str());
            return false;
        }
        place.pop_back();
        if (!target_stays_inside(place, text, links_followed + 1)) return false;
    }
    return true;
}

bool link_text_is_absolute(const std::string& text) {
    // A root ('/' or '\', which also begins the UNC and device forms
    // \\server\share, \\?\ and \\.\), or a drive designator (C:, C:\).
    if (!text.empty() && is_path_separator(text[0])) return true;
    return text.size() >= 2 && text[1] == ':' && is_ascii_letter(text[0]);
}

bool link_target_allowed(const std::string& path) {
    const std::string& target = header.posix.link_target;
    if (link_text_is_absolute(target)) {
        msg_printf("Link to an absolute path, ");
        return false;
    }
    // A new name typed at the overwrite question may lie anywhere: only a
    // link inside the target directory can be judged.
    if (path.compare(0, settings.target_dir.size(), settings.target_dir) != 0) {
        msg_printf("Link outside the target directory, ");
        return false;
    }
    // Where the link lies below the target directory; every directory on
    // the way is a real one (output paths never go through a link).
    std::vector<std::string> place = components(path.substr(settings.target_dir.size()), is_any_separator);
    place.pop_back();
    return target_stays_inside(place, target, 0);
}

bool make_recorded_link(const std::string& path) {
    // The overwrite decision has agreed to replace what is there.
    if (file_exists(path)) delete_file(path);
    std::string base, below;
    if (stored_output_parts(path, &base, &below)) {
        // Made in the directory reached without following links.
        if (host_below_make_symlink(base, below, header.posix.link_target, header.posix.mtime_seconds,
                                    header.posix.mtime_nanoseconds) == 0)
            return true;
        msg_printf("Can't make symbolic link %s\n", path.c_str());
        return false;
    }
    if (host_make_symlink(header.posix.link_target, path) != 0) {
        msg_printf("Can't make symbolic link %s\n", path.c_str());
        return false;
    }
    host_set_utc_time(path, header.posix.mtime_seconds, header.posix.mtime_nanoseconds, true);
    return true;
}
