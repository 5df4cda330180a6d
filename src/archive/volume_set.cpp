// The bookkeeping of a volume set: which volume files were opened (a name
// that leads back to one is a set going round in a circle), which files are
// named like the set's volumes (no entry is written over one), and the split
// entry whose next part must open the next volume.
#include "archive/volume_set.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/records.h"
#include "entries/file_services.h"
#include "entries/posix_metadata.h"
#include "format/volume_name.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "host/host.h"
#include "host/stream.h"

namespace {

const char* bare_name_of(const char* name, size_t name_offset) {
    size_t length = std::strlen(name);
    return name + (name_offset < length ? name_offset : length);
}

void keep_set_file(const FileId& file) {
    if (std::find(volume.set_files.begin(), volume.set_files.end(), file) == volume.set_files.end())
        volume.set_files.push_back(file);
}

}  // namespace

// The set ended before the last part of the carried file: the part written
// so far stays on disk, with the mode and time of its POSIX record, else
// dated like the entry; its attributes are not set. (A later run may still
// append the missing parts to it with -#.) A replacement of an existing file
// is not whole, so it is removed and the old file stays.
void close_carried_output() {
    if (!volume.carried_output) return;
    if (!volume.carried_temporary.empty()) {
        discard_carried_replacement();
        volume.carried_path.clear();
        return;
    }
    Stream* s = volume.carried_output;
    volume.carried_output = nullptr;
    bool recorded = volume.carried_recorded && stream_flush(s) == 0;
    if (recorded) apply_posix_record_to_handle(s->handle, volume.carried_record);
    stream_close(s);
    // Dated by its own path: the header may hold the entry being read.
    if (!recorded) set_file_time(volume.carried_path, volume.carried_date_time);
    volume.carried_path.clear();
}

// A split entry whose next part did not come where it belongs: the volume
// that followed is not its own (another set's, perhaps), or the set ended.
// Reported and counted; a carried output is closed as at the end of a set.
void report_missing_continuation() {
    std::string name = volume.carried_output ? volume.carried_path : volume.split_pending;
    close_carried_output();
    volume.split_pending.clear();
    msg_printf("%s is incomplete: its continuation is missing\n", shown_name(name).c_str());
    count_error();
}

bool note_volume_file(Stream* s) {
    FileId id;
    if (!host_handle_identity(s->handle, &id.device, &id.inode)) return true;
    for (const FileId& seen : volume.opened_volumes)
        if (seen == id) return false;
    volume.opened_volumes.push_back(id);
    keep_set_file(id);
    return true;
}

void note_set_volume_files() {
    for (int number = 0; number <= 99; ++number) {
        FileId other;
        if (host_file_identity(volume_file_name(volume.volume_name, number), &other.device, &other.inode))
            keep_set_file(other);
    }
}

void check_split_continuation() {
    if (volume.split_pending.empty()) return;
    // The bare names tie the parts together; the extraction checks them
    // itself (and ends the run when they differ).
    bool continues = header.is_continuation;
    if (continues && !volume.carried_output) {
        size_t cut = volume.split_pending.find_last_of("\\/");
        const char* pending_bare = volume.split_pending.c_str() + (cut == std::string::npos ? 0 : cut + 1);
        continues = std::strcmp(bare_name_of(header.name, header.name_offset), pending_bare) == 0;
    }
    if (continues) volume.split_pending.clear();
    else report_missing_continuation();
}

void discard_carried_replacement() {
    if (volume.carried_temporary.empty()) return;
    if (volume.carried_output) stream_close(volume.carried_output);
    volume.carried_output = nullptr;
    delete_file(volume.carried_temporary);
    volume.carried_temporary.clear();
    volume.carried_damaged = false;
}
