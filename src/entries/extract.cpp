// Extraction (e and x): one selected entry written to disk.
//
// The entry's output is opened, decoded into, finished with its date, time
// and attributes, and judged by its CRC. A file that continues in the next
// volume stays open (the carried output) until its continuation arrives.
//
// Only a file this run created (or truncated) is ever named in
// current_output_path, and so only such a file is deleted when the run is
// cut short or the entry fails its CRC. A continuation appended to a partial
// file that was already on disk keeps that file: its earlier parts are the
// user's, and the user agreed to an append, not to losing them.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/records.h"
#include "decode/decode_entry.h"
#include "decode/garble.h"
#include "decode/skip.h"
#include "entries/extract.h"
#include "entries/file_services.h"
#include "entries/listing.h"
#include "entries/overwrite.h"
#include "entries/posix_metadata.h"
#include "entries/testing.h"
#include "format/crc32.h"
#include "frame/console.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "host/stream.h"

namespace {

// Whether the carried output was created by this run (see above).
bool carried_created = false;

const size_t position_scratch = 24576;

const char* bare_name() {
    size_t length = std::strlen(header.name);
    size_t offset = header.name_offset < length ? header.name_offset : length;
    return header.name + offset;
}

// The raw CRC register over the bare file name: what ties the parts of a
// file split over volumes together.
uint32_t bare_name_register() {
    crc32_reset();
    crc32_update_text(bare_name());
    return crc32_register();
}

// -d: whether the entry, rounded up to whole clusters, and the reserve fit.
// Computed in 64 bits so that a size near 4 GiB cannot wrap into a small need.
bool disk_space_short() {
    uint64_t cluster = listing_cluster_size ? listing_cluster_size : 1;
    uint64_t need = (static_cast<uint64_t>(header.original_size) + cluster - 1) / cluster * cluster;
    need += static_cast<uint32_t>(settings.disk_reserve);
    return free_disk_space(settings.target_dir) < need;
}

void announce(const std::string& path) {
    if (path == header.name) {
        msg_printf("Extracting %s", display_name(header.name));
    } else {
        std::string shown_path = display_name(path.c_str());
        msg_printf("Extracting %s to %s", display_name(header.name), shown_path.c_str());
    }
    if (header.is_continuation && sink.file)
        msg_printf(" at position %ld", static_cast<long>(stream_tell(sink.file)));
    if (header.host_os != 0 && header.file_type == type_binary)
        msg_printf(", Warning! Binary file from a different OS");
    warn_about_damaged_record();
    msg_printf("  ");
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
    if (header.file_type == type_label) {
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

    std::string path;
    if (!build_output_path(path)) {
        skip_entry();
        count_error();
        return 0;
    }

    // Created: the file did not exist before this run wrote it, so deleting
    // it loses nothing. Devices and directories are never deleted.
    bool created = false;
    bool is_device = false;
    // A symbolic link recorded in the extension record is made instead of a
    // file; its data (the target text) is only checked.
    bool as_link = entry_is_recorded_link();
    if (header.is_continuation && volume.carried_output) {
        if (bare_name_register() != volume.carried_name_crc) fatal_error(msg_bad_volume_sequence);
        path = volume.carried_path;
        sink.file = volume.carried_output;
        volume.carried_output = nullptr;
        volume.carried_path.clear();
        created = carried_created;
        carried_created = false;
        if (created) current_output_path = path;
    } else {
        switch (decide_overwrite(path)) {
        case proceed:
            break;
        case skip:
            skip_entry();
            return 0;
        case skip_with_error:
            skip_entry();
            count_error();
            return 0;
        case declined:
            if (settings.yes_new_name) {
                skip_entry();
                return 0;
            }
            if (!offer_new_name(path)) return 0;
            break;
        }

        if (as_link) {
            if (!link_target_allowed(path)) {
                skip_entry();
                count_error();
                return 0;
            }
        } else if (header.file_type == type_binary || header.file_type == type_text) {
            bool text = header.file_type == type_text;
            const char* mode = header.is_continuation ? (text ? "r+" : "rb+") : (text ? "w" : "wb");
            for (;;) {
                if (settings.overwrite_readonly) set_file_attributes(path, 0);
                Stream* s = open_shared(path, mode);
                // An entry named after a device is never written to it; -w
                // may name one on purpose.
                if (s && is_character_device(s) && !settings.write_to) {
                    close_if_open(s);
                    s = nullptr;
                }
                if (s) {
                    sink.file = s;
                    is_device = is_character_device(s);
                    position_output(header.ext_position, s);
                    break;
                }
                msg_printf("Can't open %s", shown_name(path).c_str());
                msg_printf("\n");
                if (settings.assume_yes || settings.yes_new_name) {
                    skip_entry();
                    count_error();
                    return 0;
                }
                if (!offer_new_name(path)) return 0;
            }
            created = !header.is_continuation && !is_device;
            if (created) current_output_path = path;
        }
    }

    announce(path);

    garble_cursor = 0;
    decode_entry();
    bool good = crc32_value() == header.file_crc && header.compressed_size == 0;

    bool carried_now = false;
    if (header.continues_next && sink.file) {
        volume.carried_output = sink.file;
        sink.file = nullptr;
        volume.carried_name_crc = bare_name_register();
        volume.carried_path = path;
        volume.carried_date_time = header.date_time;
        carried_created = created;
        carried_now = true;
        msg_printf("Continued on next volume, ");
    } else {
        if (sink.file) {
            // The last buffered block is written now: its failure is the same
            // full disk as a failed write while decoding. The stream stays the
            // sink's until then, so that an abort or a fatal error closes it
            // (and lets go of its lock) before the partial file is deleted.
            Stream* s = sink.file;
            bool written = stream_flush(s) == 0;
            if (!written && !is_device) fatal_error(msg_disk_full);
            sink.file = nullptr;
            if (stream_close(s) != 0 && !is_device) fatal_error(msg_disk_full);
        }
        if (as_link) {
            if (good && !make_recorded_link(path)) {
                count_error();
                return 0;
            }
        } else if (!is_device) {
            // A file about to be deleted for its CRC keeps the mode that
            // lets it be deleted.
            bool recorded = posix_record_applies(is_device) && (good || settings.recover);
            if (!recorded) set_file_time(path, header.date_time);
            if (header.host_os == 0) set_file_attributes(path, header.file_mode);
            if (recorded) apply_posix_record(path);
        }
    }

    if (good) {
        msg_printf("OK        \n");
        current_output_path.clear();
        return 1;
    }
    msg_printf("CRC error!\n");
    record_exit_code(crc_error);
    count_error();
    if (!settings.recover) {
        if (created && !carried_now && header.file_type != type_directory) delete_file(path);
        current_output_path.clear();
        return 0;
    }
    current_output_path.clear();
    return 1;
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
    char* scratch = static_cast<char*>(alloc_near(position_scratch));
    int32_t remaining = position;
    while (remaining > 0) {
        poll_break();
        size_t want = remaining < static_cast<int32_t>(position_scratch) ? static_cast<size_t>(remaining)
                                                                          : position_scratch;
        size_t got = stream_read(s, scratch, want);
        if (got < want) {
            release_memory(scratch);
            fatal_error(msg_seek_error, static_cast<long>(position));
        }
        remaining -= static_cast<int32_t>(got);
    }
    // Switches the read-write stream from reading to writing.
    stream_seek(s, 0, SEEK_CUR);
    release_memory(scratch);
}
