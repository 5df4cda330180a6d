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

bool same_name_again(const std::string& name) {
    // Redirected input that types the same name after every failure would
    // keep the entry going for ever (repeated_answers).
    RepeatedAnswers& r = repeated_answers;
    if (r.named_entry == header.header_pos && r.typed_name == name) {
        ++r.name_rounds;
    } else {
        r.named_entry = header.header_pos;
        r.typed_name = name;
        r.name_rounds = 1;
    }
    return input_repeats_itself(r.name_rounds);
}

}  // namespace

OverwriteVerdict decide_overwrite(const std::string& path) {
    const char* shown = path.c_str();
    bool exists = file_exists(path);
    if (is_volume_file_of_set(path, exists)) {
        msg_printf("%s is a volume of this archive, ", display_name(shown));
        return OverwriteVerdict::skip_with_error;
    }
    if (!exists) {
        if (settings.freshen || header.is_continuation) {
            msg_printf("%s does not exist, ", display_name(shown));
            return OverwriteVerdict::skip;
        }
        make_directories(path, settings.assume_yes != 0, header.file_type);
        return OverwriteVerdict::proceed;
    }

    FileStatus status;
    if (file_status(path, &status) != 0) {
        msg_printf("Can't open %s", shown_name(path).c_str());
        msg_printf(", ");
        return OverwriteVerdict::skip_with_error;
    }
    if (settings.only_new) {
        msg_printf("%s exists, ", display_name(shown));
        return OverwriteVerdict::skip;
    }

    uint32_t entry_time = header.date_time;
    uint32_t file_time = status.date_time;
    if (!settings.skip_time_check && (settings.freshen || settings.update) && entry_time <= file_time) {
        msg_printf("%s is same or newer, ", display_name(shown));
        return OverwriteVerdict::skip;
    }
    if (settings.assume_yes && !settings.skip_time_check && header.is_continuation &&
        entry_time != file_time) {
        msg_printf("%s is not the same date/time, ", display_name(shown));
        return OverwriteVerdict::skip_with_error;
    }
    if (settings.assume_yes) return OverwriteVerdict::proceed;
    if (header.is_continuation && settings.yes_append) return OverwriteVerdict::proceed;

    if (header.is_continuation) {
        if (entry_time != file_time) msg_printf("%s is not the same date/time, ", display_name(shown));
        else msg_printf("%s exists, ", display_name(shown));
        std::string question = format_text("Append at position %ld? ", static_cast<long>(header.ext_position));
        return ask(QueryKind::append, question.c_str()) ? OverwriteVerdict::proceed : OverwriteVerdict::declined;
    }
    if (settings.yes_overwrite) return OverwriteVerdict::proceed;

    msg_printf("OBZ %10ld %s, DISK %10ld %s\n", static_cast<long>(header.original_size),
               short_date_time(entry_time).c_str(), static_cast<long>(status.size),
               short_date_time(file_time).c_str());
    if (entry_time <= file_time) msg_printf("%s is same or newer, ", display_name(shown));
    else msg_printf("%s exists, ", display_name(shown));
    return ask(QueryKind::overwrite, "Overwrite? ") ? OverwriteVerdict::proceed : OverwriteVerdict::declined;
}

// The new name is the user's own path: it keeps the host's form and case and
// is not held below the target directory.
int offer_new_name(std::string& path) {
    if (!ask(QueryKind::new_filename, "OK to extract to a new filename? ")) {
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
        if (decide_overwrite(candidate) == OverwriteVerdict::proceed) {
            path = candidate;
            return 1;
        }
    }
}
