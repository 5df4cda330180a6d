// Output paths of extracted entries.
//
// The stored name comes from the archive and may have been made to escape
// the target directory: absolute names, drive designators, ".." components,
// either separator, names that leave nothing, or a symbolic link already on
// disk below the target directory. Whatever it holds, the path built here
// lies below the target directory, or the entry is refused with its reason.
// A -w name is the user's own and is taken as given.
//
// x, like e, keeps the case of the stored name on a case-sensitive host: an
// upper-cased path would be another file there, and names that differ by
// case only would overwrite each other. Where the host does not tell the
// cases apart, x upper-cases its paths as DOS does.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "entries/extract.h"
#include "entries/file_services.h"
#include "frame/output.h"
#include "host/host.h"

namespace {

const size_t path_limit = 511;

bool has_control_character(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7F) return true;
    return false;
}

// The components of a stored name that may be written below the target
// directory: a drive designator at the start, empty components (leading,
// doubled or trailing separators), "." and ".." are dropped. The views point
// into name; kept is reused from entry to entry.
void safe_components(const char* name, std::vector<std::string_view>& kept) {
    kept.clear();
    auto flush = [&](std::string_view part) {
        if (kept.empty())
            while (part.size() >= 2 && part[1] == ':' && !is_path_separator(part[0])) part.remove_prefix(2);
        if (!part.empty() && part != "." && part != "..") kept.push_back(part);
    };
    const char* start = name;
    const char* p = name;
    for (; *p; ++p) {
        if (!is_path_separator(*p)) continue;
        flush(std::string_view(start, static_cast<size_t>(p - start)));
        start = p + 1;
    }
    flush(std::string_view(start, static_cast<size_t>(p - start)));
}

}  // namespace

bool output_leaf_allowed(const std::string& path) {
    std::string base, below;
    if (!stored_output_parts(path, &base, &below) || host_below_kind(base, below) != HostKind::link) return true;
    msg_printf("%s is a symbolic link, ", shown_name(path).c_str());
    return false;
}

bool build_output_path(std::string& path, bool check_leaf) {
    forget_stored_output();
    if (settings.write_to) {
        path = settings.write_name;
        return true;
    }

    const char* stored = settings.strip_paths ? bare_entry_name(header) : header.name;
    if (has_control_character(stored)) {
        msg_printf("Name holds a control character, ");
        return false;
    }
    static std::vector<std::string_view> parts;
    safe_components(stored, parts);
    // Command e writes the bare name only; a name_offset that left directory
    // parts in it does not bring them along.
    if (settings.strip_paths && parts.size() > 1) parts.erase(parts.begin(), parts.end() - 1);
    if (parts.empty()) {
        msg_printf("Name gives no file below the target directory, ");
        return false;
    }
    // The strings below are kept from entry to entry, so that their room is
    // reused.
    static std::string component;
    for (std::string_view part : parts) {
        component.assign(part);
        if (const char* reason = host_refused_component(component)) {
            msg_printf("%s", reason);
            return false;
        }
    }

    static std::string relative;
    relative.clear();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) relative += '\\';
        relative += parts[i];
    }
    // The stored bytes are UTF-8 where the entry's record says so, else the
    // DOS code page; the host's paths may be neither. Where the host does
    // not tell the cases apart, x upper-cases the characters there.
    const bool upper_case = !settings.strip_paths && !host_names_case_sensitive();
    if (!host_name_from_archive(relative, header.posix_state == RecordState::good && header.posix.names_utf8,
                                upper_case)) {
        msg_printf("Name holds a character this host cannot write, ");
        return false;
    }
    if (settings.target_dir.size() + relative.size() > path_limit) {
        msg_printf("Name too long, ");
        return false;
    }

    // Nothing is written through a symbolic link below the target directory:
    // neither a directory on the way nor the file itself may be one. The
    // services keep to that for this path from here on (note_stored_output).
    path.assign(settings.target_dir);
    path += relative;
    size_t stored_from = 0;
    for (size_t i = 0; i < settings.target_dir.size(); ++i)
        if (is_path_separator(settings.target_dir[i])) stored_from = i + 1;
    note_stored_output(path, stored_from);
    static std::string base, below;
    base.assign(path, 0, stored_from);
    below.assign(path, stored_from);
    size_t stop = 0;
    HostBelow walked = host_below_walk(base, below, &stop);
    if (walked == HostBelow::link) {
        msg_printf("%s is a symbolic link, ", shown_name(path.substr(0, stored_from + stop)).c_str());
        return false;
    }
    return walked != HostBelow::ok || !check_leaf || output_leaf_allowed(path);
}
