// Names from the archive that a Windows file system would not take as
// written, or would take as something else:
// - a ':' (after the drive designator, which is dropped before): the name
//   would reach an alternate data stream of a file or directory;
// - the reserved characters < > " | ? *;
// - a trailing dot or blank, which the system drops, so the name would
//   reach another file;
// - a device name with an extension (NUL.TXT, COM1.LOG, CON .X), which the
//   system opens as the device; a bare device name stays a DOS device, as
//   on DOS itself.
// Junctions and symbolic links on the way are refused by the caller through
// host_is_symlink (every reparse point counts).
#include <cstring>
#include <string>

#include "format/ascii.h"
#include "host/host.h"

namespace {

bool is_device_base(std::string base) {
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = ascii_upper(c);
    static const char* const fixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* name : fixed)
        if (base == name) return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

}  // namespace

const char* host_refused_component(const std::string& component) {
    if (component.find(':') != std::string::npos) return "Name reaches an alternate data stream, ";
    if (component.find_first_of("<>\"|?*") != std::string::npos) return "Name holds a reserved character, ";
    char last = component.back();
    if (last == '.' || last == ' ') return "Name ends in a dot or a blank, ";
    size_t dot = component.find('.');
    if (dot != std::string::npos && is_device_base(component.substr(0, dot))) return "Name is a device, ";
    return nullptr;
}

bool host_names_case_sensitive() { return false; }

bool host_paths_begin_with_slash() { return false; }
