// Overwrite decisions: whether an entry is written over what is on disk.
//
// The first row that applies decides; -y and the -z letters answer the
// questions in advance, before ask is reached. A file on disk is only ever
// replaced or appended to after a switch or the user said so.
#include <string>

#include "common/records.h"
#include "entries/file_services.h"
#include "entries/listing.h"
#include "entries/overwrite.h"
#include "entries/testing.h"
#include "entries/volume_files.h"
#include "format/dos_date.h"
#include "frame/console.h"
#include "frame/errors.h"
#include "frame/output.h"

namespace {

const int name_buffer_size = 512;

// A date-time with a two-digit year: YY-MM-DD hh:mm:ss.
std::string short_date_time(uint32_t date_time) {
    std::string text = format_date_time(date_time);
    return text.size() > 2 ? text.substr(2) : text;
}

// The new name typed last for this entry and how many times in a row:
// redirected input that types the same name after every failure would keep
// the entry going forever.
struct TypedName {
    int32_t entry = -1;  // header position of the entry
    std::string name;
    int rounds = 0;
};
TypedName typed_last;

bool same_name_again(const std::string& name) {
    if (typed_last.entry == header.header_pos && typed_last.name == name) {
        ++typed_last.rounds;
    } else {
        typed_last = TypedName{header.header_pos, name, 1};
    }
    return input_repeats_itself(typed_last.rounds);
}

}  // namespace

OverwriteVerdict decide_overwrite(const std::string& path) {
    const char* shown = path.c_str();
    if (is_volume_file_of_set(path)) {
        msg_printf("%s is a volume of this archive, ", display_name(shown));
        return skip_with_error;
    }
    if (!file_exists(path)) {
        if (settings.freshen || header.is_continuation) {
            msg_printf("%s does not exist, ", display_name(shown));
            return skip;
        }
        make_directories(path, settings.assume_yes != 0, header.file_type);
        return proceed;
    }

    FileStatus status;
    if (file_status(path, &status) != 0) {
        msg_printf("Can't open %s", shown_name(path).c_str());
        msg_printf(", ");
        return skip_with_error;
    }
    if (settings.only_new) {
        msg_printf("%s exists, ", display_name(shown));
        return skip;
    }

    uint32_t entry_time = header.date_time;
    uint32_t file_time = status.date_time;
    if (!settings.skip_time_check && (settings.freshen || settings.update) && entry_time <= file_time) {
        msg_printf("%s is same or newer, ", display_name(shown));
        return skip;
    }
    if (settings.assume_yes && !settings.skip_time_check && header.is_continuation &&
        entry_time != file_time) {
        msg_printf("%s is not the same date/time, ", display_name(shown));
        return skip_with_error;
    }
    if (settings.assume_yes) return proceed;
    if (header.is_continuation && settings.yes_append) return proceed;

    if (header.is_continuation) {
        if (entry_time != file_time) msg_printf("%s is not the same date/time, ", display_name(shown));
        else msg_printf("%s exists, ", display_name(shown));
        std::string question = format_text("Append at position %ld? ", static_cast<long>(header.ext_position));
        return ask(append, question.c_str()) ? proceed : declined;
    }
    if (settings.yes_overwrite) return proceed;

    msg_printf("OBZ %10ld %s, DISK %10ld %s\n", static_cast<long>(header.original_size),
               short_date_time(entry_time).c_str(), static_cast<long>(status.size),
               short_date_time(file_time).c_str());
    if (entry_time <= file_time) msg_printf("%s is same or newer, ", display_name(shown));
    else msg_printf("%s exists, ", display_name(shown));
    return ask(overwrite, "Overwrite? ") ? proceed : declined;
}

// The new name is the user's own path: it keeps the host's form and case and
// is not held below the target directory.
int offer_new_name(std::string& path) {
    if (!ask(new_filename, "OK to extract to a new filename? ")) {
        skip_entry();
        count_error();
        return 0;
    }
    for (;;) {
        if (settings.flush_type_ahead) discard_type_ahead();
        msg_printf("Enter new filename (C/R skips): ");
        char typed[name_buffer_size] = {};
        int count = read_line(typed, name_buffer_size);
        if (count <= 0 || typed[0] == 0) {
            skip_entry();
            count_error();
            return 0;
        }
        std::string candidate = typed;
        if (same_name_again(candidate)) {
            skip_entry();
            count_error();
            return 0;
        }
        if (decide_overwrite(candidate) == proceed) {
            path = candidate;
            return 1;
        }
    }
}
