#include "pack/startup_entry.h"

#include "format/ascii.h"

namespace {

std::string stored_form(const std::string& program, bool dos_names) {
    std::string name = program;
    for (char& c : name) {
        if (c == '/') c = '\\';
        if (dos_names) c = ascii_upper(c);
    }
    while (name.size() > 2 && name[0] == '.' && name[1] == '\\') name.erase(0, 2);
    return name;
}

}  // namespace

std::string startup_record(const std::vector<PackEntry>& entries, const std::string& program,
                           const std::vector<std::string>& arguments, bool dos_names, ArchiveRecord* record) {
    const std::string wanted = stored_form(program, dos_names);
    const PackEntry* found = nullptr;
    for (const PackEntry& e : entries)
        if (!e.is_directory && stored_form(e.name, dos_names) == wanted) {
            found = &e;
            break;
        }
    if (!found) return "the startup program '" + program + "' is not among the packed files";
    if (found->name.size() > archive_program_limit) return "the startup program's name is too long";
    for (const std::string& a : arguments)
        if (a.size() > archive_argument_limit) return "an argument of the startup program is longer than 2047 bytes";
    record->program = found->name;
    record->arguments = arguments;
    return "";
}
