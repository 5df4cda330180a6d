// Extraction (e and x): one selected entry written to disk.
//
// The entry's output is opened, decoded into, finished with its date, time
// and attributes, and judged by its CRC. A file that continues in the next
// volume stays open (the carried output) until its continuation arrives.
//
// Only a file this run created is ever named in current_output_path, and so
// only such a file is deleted when the run is cut short or the entry fails
// its CRC. A continuation appended to a partial file that was already on
// disk keeps that file: its earlier parts are the user's, and the user
// agreed to an append, not to losing them.
//
// An entry that replaces an existing file is written to a temporary file
// beside it (open_output), and only an entry that is whole, or damaged under
// -r, takes the old file's place. Until then current_output_path names the
// temporary, so that a break, a signal or a fatal error removes it and
// leaves the old file as it was. A file that goes on in the next volume
// carries its temporary with it: the old file is replaced only after the
// last part, when every part was whole (or under -r); a damaged part, a set
// that ends early or a run cut short between volumes removes the temporary
// (the volume loop does so between volumes).
//
// A continuation whose earlier parts were not written by this run is
// appended in place only to a regular file with one name; a file with more
// names is copied to a temporary that takes the appended part and replaces
// the file the same way (open_continuation), so that nothing is written
// through another name.
//
// A -w output is the user's own name: it is opened where the user said, in
// place, through the user's links, and a file that was there before is not
// deleted when its entry fails.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/records.h"
#include "decode/skip.h"
#include "entries/extract.h"
#include "entries/file_services.h"
#include "entries/listing.h"
#include "entries/overwrite.h"
#include "entries/posix_metadata.h"
#include "entries/testing.h"
#include "entries/volume_files.h"
#include "format/crc32.h"
#include "frame/console.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "host/stream.h"

namespace {

const size_t position_scratch = 24576;
const size_t large_output_buffer = 262144;

// The raw CRC register over the bare file name: what ties the parts of a
// file split over volumes together.
uint32_t bare_name_register() {
    crc32_reset();
    crc32_update_text(bare_entry_name(header));
    return crc32_register();
}

// -d: whether the entry, rounded up to whole clusters, and the reserve fit.
// Computed in 64 bits so that a size near 4 GiB cannot wrap into a small need.
bool disk_space_short() {
    uint64_t cluster = totals.cluster_size ? totals.cluster_size : 1;
    uint64_t need = (static_cast<uint64_t>(header.original_size) + cluster - 1) / cluster * cluster;
    need += static_cast<uint32_t>(settings.disk_reserve);
    return free_disk_space(settings.target_dir) < need;
}

// Puts a whole replacement in the old file's place. From then on the output
// is the file itself: an end of the run no longer removes it.
void commit(const std::string& temporary, const std::string& path) {
    if (temporary.empty()) return;
    if (commit_output(temporary, path) != 0) {
        set_file_attributes(temporary, 0);  // so that the exit handler can remove it
        fatal_error(msg_cannot_open, path.c_str());
    }
    current_output_path.clear();
    current_output_temporary = false;
}

// A replacement that is not kept: the old file stays as it was.
void discard(const std::string& temporary) {
    if (!temporary.empty()) delete_file(temporary);
}

void announce(const std::string& path) {
    // "Extracting %s" or "Extracting %s to %s", put together without a
    // format: one line for every entry, in a string kept for the next.
    static std::string line;
    line.assign("Extracting ");
    line += display_name(header.name);
    if (path != header.name) {
        line += " to ";
        line += display_name(path.c_str());
    }
    msg_write(line);
    if (header.is_continuation && sink.file)
        msg_printf(" at position %ld", static_cast<long>(stream_tell(sink.file)));
    if (header.host_os != 0 && header.file_type == type_binary)
        msg_printf(", Warning! Binary file from a different OS");
    warn_about_damaged_record();
    msg_printf("  ");
}

// The entry's output from its opening to the verdict.
struct EntryOutput {
    std::string path;
    // A symbolic link recorded in the extension record is made instead of a
    // file; its data (the target text) is only checked.
    bool as_link = false;
    // Created: the file did not exist before this run wrote it, so deleting
    // it loses nothing. Devices and directories are never deleted.
    bool created = false;
    bool is_device = false;
    std::string temporary;  // the replacement of an existing file, until it is whole
    bool damaged_before = false;  // an earlier part of the carried file failed its CRC
};

// A volume label entry under -$: the label is set instead of a file written.
int extract_label() {
    msg_printf("Extracting %s", display_name(header.name));
    msg_printf("  ");
    if (set_volume_label(header.name, settings.label_drive, header.date_time) == 0) {
        msg_printf("OK        \n");
        return 1;
    }
    msg_printf("Set label error!\n");
    count_error();
    return 0;
}

// The continuation of the file the last volume left open: it goes on into
// the same output, under the same name.
void take_carried_output(EntryOutput& o) {
    if (bare_name_register() != volume.carried_name_crc) fatal_error(msg_bad_volume_sequence);
    o.path = volume.carried_path;
    sink.file = volume.carried_output;
    volume.carried_output = nullptr;
    volume.carried_path.clear();
    o.created = volume.carried_created;
    volume.carried_created = false;
    o.temporary.swap(volume.carried_temporary);
    o.damaged_before = volume.carried_damaged;
    volume.carried_damaged = false;
    if (o.created) current_output_path = o.path;
    if (!o.temporary.empty()) {
        current_output_path = o.temporary;
        current_output_temporary = true;
    }
}

// What is at the output's name already: false when the entry is skipped
// (or the user declined a new name), else the path to write, maybe renamed.
bool settle_overwrite(std::string& path) {
    switch (decide_overwrite(path)) {
    case OverwriteVerdict::proceed:
        return true;
    case OverwriteVerdict::skip:
        skip_entry();
        return false;
    case OverwriteVerdict::skip_with_error:
        skip_entry();
        count_error();
        return false;
    case OverwriteVerdict::declined:
        if (settings.yes_new_name) {
            skip_entry();
            return false;
        }
        return offer_new_name(path);
    }
    return true;
}

// Opens a file's output (or takes the one the exclusive create made) and
// makes it the sink's; a name that cannot be opened is offered a new one
// until one opens or the user gives up. False when the entry is not to be
// written.
bool open_file_output(EntryOutput& o, const char* mode, Stream* made, bool create_tried) {
    // A -w output that was there before the run wrote it.
    bool existed = false;
    for (;;) {
        Stream* s = made;
        if (!create_tried) {
            if (settings.overwrite_readonly) set_file_attributes(o.path, 0);
            if (settings.write_to) {
                existed = !header.is_continuation && file_exists(o.path);
                s = open_shared(o.path, mode);
            } else {
                s = header.is_continuation ? open_continuation(o.path, mode, &o.temporary)
                                           : open_output(o.path, mode, &o.temporary);
            }
            // An entry named after a device is never written to it;
            // -w may name one on purpose.
            if (s && is_character_device(s) && !settings.write_to) {
                close_if_open(s);
                s = nullptr;
            }
        }
        create_tried = false;
        if (s) {
            sink.file = s;
            o.is_device = is_character_device(s);
            // A large entry goes out in large writes; a small one
            // keeps the small buffer it fills once.
            if (header.original_size > large_output_buffer && !o.is_device)
                stream_set_buffer(s, large_output_buffer);
            // A copy to be appended to goes if the run ends while
            // it is placed.
            if (!o.temporary.empty()) {
                current_output_path = o.temporary;
                current_output_temporary = true;
            }
            position_output(header.ext_position, s);
            break;
        }
        msg_printf("Can't open %s", shown_name(o.path).c_str());
        msg_printf("\n");
        if (settings.assume_yes || settings.yes_new_name) {
            skip_entry();
            count_error();
            return false;
        }
        if (!offer_new_name(o.path)) return false;
    }
    o.created = !header.is_continuation && !o.is_device && o.temporary.empty() && !existed;
    if (o.created) current_output_path = o.path;
    if (!o.temporary.empty()) {
        current_output_path = o.temporary;
        current_output_temporary = true;
    }
    return true;
}

// The entry's output made ready to decode into: a file opened, a link's or
// a directory's place checked. False when the entry is not to be written:
// it was refused, skipped or given no new name on the way.
bool prepare_output(EntryOutput& o) {
    // A new file of a stored name is created before anything is looked up:
    // the exclusive create tells whether something is in the way, and only
    // then the name goes the usual way (the link check, the overwrite
    // decision), with the same messages and questions.
    bool direct = !settings.write_to && !header.is_continuation && !settings.freshen && !o.as_link &&
                  (header.file_type == type_binary || header.file_type == type_text);
    if (!build_output_path(o.path, !direct)) {
        skip_entry();
        count_error();
        return false;
    }
    bool text = header.file_type == type_text;
    const char* mode = header.is_continuation ? (text ? "r+" : "rb+") : (text ? "w" : "wb");
    Stream* made = nullptr;
    bool in_the_way = true;
    if (direct) {
        if (!is_volume_file_of_set(o.path, false))
            made = create_new_output(o.path, mode, creation_permissions(), &in_the_way);
        if (in_the_way && !output_leaf_allowed(o.path)) {
            skip_entry();
            count_error();
            return false;
        }
    }
    // Whether the create above was the output's open, made or failed.
    bool create_tried = direct && !in_the_way;

    if (header.is_continuation && volume.carried_output) {
        take_carried_output(o);
        return true;
    }
    if (!create_tried && !settle_overwrite(o.path)) return false;
    if (o.as_link) {
        if (!link_target_allowed(o.path)) {
            skip_entry();
            count_error();
            return false;
        }
    } else if (header.file_type == type_binary || header.file_type == type_text) {
        return open_file_output(o, mode, made, create_tried);
    } else if (header.file_type == type_directory && !directory_exists(o.path)) {
        // The directory could not be made (the reason was printed) or
        // its making was refused.
        skip_entry();
        count_error();
        return false;
    }
    return true;
}

// A file that goes on in the next volume: its output stays open for the
// continuation, with what the continuation must know.
void carry_output(const EntryOutput& o, bool good) {
    volume.carried_output = sink.file;
    sink.file = nullptr;
    volume.carried_name_crc = bare_name_register();
    volume.carried_path = o.path;
    note_carried_output(o.path, o.temporary);
    volume.carried_date_time = header.date_time;
    volume.carried_created = o.created;
    volume.carried_temporary = o.temporary;
    volume.carried_damaged = o.damaged_before || !good;
    volume.carried_recorded = !o.as_link && posix_record_applies(o.is_device);
    volume.carried_record = header.posix;
    msg_printf("Continued on next volume, ");
}

// The last buffered block is written now: its failure is the same full disk
// as a failed write while decoding, on a device too. The stream stays the
// sink's until then, so that an abort or a fatal error closes it (and lets
// go of its lock) before the unfinished output is deleted. Date and
// attributes are set through the open handle.
void close_output(bool is_device, bool doomed, bool recorded) {
    Stream* s = sink.file;
    if (stream_flush(s) != 0) fatal_error(msg_disk_full);
    if (!is_device && !doomed) {
        if (!recorded) set_output_time(s, header.date_time);
        if (header.host_os == 0) set_output_attributes(s, header.file_mode);
        if (recorded) apply_posix_record_to_handle(s->handle);
    }
    sink.file = nullptr;
    if (stream_close(s) != 0) fatal_error(msg_disk_full);
}

// After decoding: the output carried, closed with its date and attributes,
// the link made, the replacement put in place or removed, and the verdict
// printed. 1 when the entry's output is kept.
int finish_entry(const EntryOutput& o, bool good) {
    bool carried_now = false;
    // A replacement takes the old file's place when all its parts were
    // whole, or under -r; otherwise it is removed. A file this run created
    // is removed when it fails, unless -r keeps it. Neither gets a date or
    // attributes when it is to go: a read-only bit would keep it.
    bool keep = good || settings.recover;
    bool replace = (good && !o.damaged_before) || settings.recover;
    bool doomed = o.temporary.empty() ? o.created && !keep : !replace;
    bool recorded = !o.as_link && posix_record_applies(o.is_device) && keep && !doomed;
    if (header.continues_next && sink.file) {
        carry_output(o, good);
        carried_now = true;
    } else if (sink.file) {
        close_output(o.is_device, doomed, recorded);
    } else if (o.as_link) {
        if (good && !make_recorded_link(o.path)) {
            count_error();
            return 0;
        }
    } else if (header.file_type == type_directory) {
        // A directory keeps no DOS date here: only its attributes are set.
        if (header.host_os == 0) set_file_attributes(o.path, header.file_mode);
        if (recorded) defer_directory_record(o.path);
    }

    if (!carried_now) {
        if (replace) commit(o.temporary, o.path);
        else discard(o.temporary);
    }
    if (good) {
        msg_printf("OK        \n");
    } else {
        msg_printf("CRC error!\n");
        record_exit_code(ErrorCode::crc_error);
        count_error();
        if (!settings.recover && o.created && !carried_now && header.file_type != type_directory)
            delete_file(o.path);
    }
    // A carried replacement is the volume loop's until its next part comes.
    current_output_path.clear();
    current_output_temporary = false;
    return keep ? 1 : 0;
}

}  // namespace

int extract_entry() {
    if (header.file_type == type_label && !settings.volume_label) {
        skip_entry_data();
        return 0;
    }
    if (check_entry_supported() != 0) {
        count_error();
        return 0;
    }
    if (settings.check_disk_space && disk_space_short()) {
        msg_printf("Not enough disk space, ");
        skip_entry();
        count_error();
        return 0;
    }
    if (header.file_type == type_label) return extract_label();

    EntryOutput o;
    o.as_link = entry_is_recorded_link();
    if (!prepare_output(o)) return 0;
    announce(o.path);
    bool good = decode_current_entry();
    return finish_entry(o, good);
}

void position_output(int32_t position, Stream* s) {
    stream_seek(s, 0, SEEK_SET);
    if (position <= 0) return;
    if (header.file_type == type_binary) {
        // A partial file shorter than the position would leave a gap that
        // no part fills; that is refused like a short text file.
        if (stream_size(s) < position || stream_seek(s, position, SEEK_SET) != 0)
            fatal_error(msg_seek_error, static_cast<long>(position));
        return;
    }
    // Text: the position counts decoded bytes, the file has CR LF line ends,
    // so the file is read forward through the text translation.
    ScopedMemory<char> memory(static_cast<char*>(alloc_near(position_scratch)));
    char* scratch = memory.get();
    int32_t remaining = position;
    while (remaining > 0) {
        poll_break();
        size_t want = remaining < static_cast<int32_t>(position_scratch) ? static_cast<size_t>(remaining)
                                                                          : position_scratch;
        size_t got = stream_read(s, scratch, want);
        if (got < want) fatal_error(msg_seek_error, static_cast<long>(position));
        remaining -= static_cast<int32_t>(got);
    }
    // Switches the read-write stream from reading to writing.
    stream_seek(s, 0, SEEK_CUR);
}
