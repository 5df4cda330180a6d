#include "archive/startup_program.h"

#include <cstring>
#include <string>

#include "common/records.h"
#include "entries/extract.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "frame/run.h"
#include "host/host.h"

namespace {

// The program and its arguments as the user reads them: control characters
// masked as in names, an argument with a blank in quotes.
std::string command_text() {
    std::string text = shown_name(volume.startup_program);
    for (const std::string& a : volume.startup_arguments) {
        std::string shown = shown_name(a);
        text += ' ';
        if (shown.empty() || shown.find(' ') != std::string::npos) text += '"' + shown + '"';
        else text += shown;
    }
    return text;
}

}  // namespace

void show_startup_program() {
    if (volume.startup_program.empty()) return;
    msg_printf("Startup program: %s\n", command_text().c_str());
}

void run_startup_program() {
    if (volume.startup_program.empty()) return;
    if (settings.command != 'X' || settings.write_to || settings.skip_startup) return;
    if (totals.exit_code != 0 || totals.error_count != 0) return;

    // Where the extraction put the entry: the output path of its stored
    // name, built as for the entry itself (x or e, the target directory).
    const std::string& program = volume.startup_program;
    const std::string shown = shown_name(program);
    const size_t kept = program.size() < sizeof header.name - 1 ? program.size() : sizeof header.name - 1;
    std::memcpy(header.name, program.data(), kept);
    header.name[kept] = 0;
    size_t bare = 0;
    for (size_t i = 0; header.name[i]; ++i)
        if (is_path_separator(header.name[i])) bare = i + 1;
    header.name_offset = static_cast<uint16_t>(bare);
    std::string path;
    if (!build_output_path(path, false)) fatal_error(msg_startup_failed, shown.c_str());
    size_t stored_from = 0;
    for (size_t i = 0; i < settings.target_dir.size(); ++i)
        if (is_path_separator(settings.target_dir[i])) stored_from = i + 1;
    const std::string base = path.substr(0, stored_from), below = path.substr(stored_from);
    switch (host_below_kind(base, below)) {
    case HostKind::missing: fatal_error(msg_startup_missing, shown.c_str());
    case HostKind::regular: break;
    default: fatal_error(msg_startup_failed, shown.c_str());
    }

    msg_printf("Starting %s\n", command_text().c_str());
    host_console_flush();
    int code = 0;
    if (host_run_program(base, below, volume.startup_arguments, &code) != 0)
        fatal_error(msg_startup_failed, shown.c_str());
    end_run(code);
}
