// The volume loop: the module's own file first, then, while the last main
// header read says that the archive goes on, the next volume file after a
// bell and (unless pre-answered) a question. A file whose last part never
// came is closed here at the end of the set, with its date and time, or,
// when it was to replace an existing file, removed.
#include "archive/volumes.h"

#include <string>

#include "archive/driver.h"
#include "archive/volume_set.h"
#include "common/records.h"
#include "entries/posix_metadata.h"
#include "frame/console.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "host/host.h"

namespace {

// The question before the next volume: a diskette is to be changed, or the
// next file on a fixed disk is simply to be taken.
bool ask_next_volume() {
    bool asked = !settings.yes_next_volume && (volume.removable_drive || !settings.assume_yes);
    if (!asked) return true;
    std::string question =
        volume.removable_drive
            ? format_text("Insert diskette with next volume (%d).  Enter \"%c\" when ready: ",
                          volume.volume_number + 1, 'Y')
            : format_text("OK to process next volume (%d)? ", volume.volume_number + 1);
    return ask(QueryKind::plain, question.c_str()) != 0;
}

}  // namespace

bool is_removable_drive(const std::string& path) {
    size_t start = path.find_first_not_of(' ');
    if (start == std::string::npos) start = path.size();
    return host_is_removable(path.substr(start));
}

void process_volumes() {
    volume.carried_output = nullptr;
    header.continues_next = false;
    volume.later_volume = false;
    volume.removable_drive = false;
    header.archive_continues = false;
    totals.run_files = 0;
    volume.volume_number = 0;
    header.ext_position = 0;
    header.comment[0] = 0;
    volume.carried_path.clear();

    process_volume();

    // Only the question before a next volume asks what kind of drive it is.
    if (header.archive_continues) volume.removable_drive = is_removable_drive(volume.volume_name);
    volume.later_volume = true;

    bool declined = false;
    while (header.archive_continues) {
        msg_printf("\a");
        if (!ask_next_volume()) {
            record_exit_code(ErrorCode::warning);
            count_error();
            declined = true;
            break;
        }
        process_volume();
    }

    if (volume.volume_number > 1) msg_printf("\a");
    if (!volume.split_pending.empty() && !declined) report_missing_continuation();
    close_carried_output();
    finish_directory_records();
    volume.split_pending.clear();
}
