#include "archive/driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/builtin_switches.h"
#include "archive/header.h"
#include "archive/startup_program.h"
#include "archive/volume_check.h"
#include "archive/volume_set.h"
#include "cmdline/selection.h"
#include "cmdline/switches.h"
#include "common/records.h"
#include "decode/ahead.h"
#include "decode/skip.h"
#include "entries/extract.h"
#include "entries/file_services.h"
#include "entries/listing.h"
#include "entries/testing.h"
#include "format/dos_date.h"
#include "format/volume_name.h"
#include "frame/console.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "frame/ratio.h"
#include "frame/run.h"
#include "host/host.h"
#include "host/stream.h"

namespace {

constexpr size_t archive_read_ahead = 65536;

// The decimal number at the start of text (leading blanks and a sign
// allowed), as atoi reads it, in its low 16 bits.
int leading_number(const char* text) {
    // The result is signed: "40000" comes back as -25536, and a caller that wants 0 to 65535 must
    // cast it to uint16_t.
    return static_cast<int16_t>(static_cast<uint16_t>(std::strtol(text, nullptr, 10)));
}

// Keeps a target directory that is already set if the user agrees to it; otherwise the typed
// answer replaces it. A blank answer leaves it empty, which means the current directory.
void ask_install_directory() {
    bool accepted = false;
    if (!settings.target_dir.empty()) {
        std::string question = format_text("\nOK to install to directory %s ? ", shown_name(settings.target_dir).c_str());
        accepted = ask(QueryKind::plain, question.c_str()) != 0;
    }
    if (accepted) return;
    msg_printf("\nEnter the install directory (blank = current): ");
    char answer[512];
    read_line(answer, 510);  // the buffer keeps room for the separator
    trim_blanks(answer);
    std::string dir = answer;
    // A separator is added so that file names can be appended directly: C:\APP becomes C:\APP\.
    if (!dir.empty() && !is_path_separator(dir.back())) dir += '\\';
    settings.target_dir = dir;  // a host path: its case is kept
}

}  // namespace

// The number is read right after the first b in the debug letters: b4096 gives 4096. A b without a
// number gives 0, and values wrap at 16 bits, so b70000 gives 4464.
unsigned stream_buffer_size() {
    size_t b = settings.debug_letters.find('b');
    if (b == std::string::npos) return 8192;
    return static_cast<uint16_t>(leading_number(settings.debug_letters.c_str() + b + 1));
}

uint32_t cluster_size(const char* path) {
    DiskFreeInfo info = disk_free_info(path);
    // Without usable disk figures a cluster counts as 1024 bytes. Otherwise 8 sectors of 512 bytes
    // give 4096.
    if (info.sectors_per_cluster == 0xFFFF || info.sectors_per_cluster == 0 || info.bytes_per_sector == 0)
        return 1024;
    return info.bytes_per_sector * info.sectors_per_cluster;
}

namespace {

// Opens the current volume file with the archive stream's buffering; false
// when it is missing and the run goes on (the volume loop asks again).
bool open_volume_file(unsigned buffer_size) {
    poll_break();
    // A carried replacement keeps the guard: a break then ends the run
    // through the exit handler, which removes the replacement.
    bool guarded = !volume.carried_temporary.empty();
    if (!guarded) host_set_break_guard(false);
    archive_stream = open_shared(volume.volume_name, "rb");
    host_set_break_guard(true);
    if (!archive_stream) {
        // The same volume missing again and again, with redirected input
        // saying yes each time, is missing for good: as with -y.
        if (volume.failed_volume == volume.volume_name) {
            ++volume.failed_opens;
        } else {
            volume.failed_volume = volume.volume_name;
            volume.failed_opens = 1;
        }
        if (!settings.assume_yes && !settings.yes_next_volume && !input_repeats_itself(volume.failed_opens)) {
            print_banner();
            msg_printf(msg_cannot_open, shown_name(volume.volume_name).c_str());
            msg_printf("\n");
            return false;
        }
        fatal_error(msg_cannot_open, shown_name(volume.volume_name).c_str());
    }
    volume.failed_volume.clear();
    volume.failed_opens = 0;
    if (!note_volume_file(archive_stream)) {
        // The name led back to a volume already read: the set would go
        // round in a circle.
        stream_close(archive_stream);
        archive_stream = nullptr;
        fatal_error(msg_bad_volume_sequence);
    }
    {
        const std::string& n = volume.volume_name;
        std::string last_two = n.size() >= 2 ? n.substr(n.size() - 2) : n;
        volume.volume_number = leading_number(last_two.c_str()) + 1;
    }
    // A buffer size of 0 or one that cannot be had keeps the stream working
    // unbuffered.
    stream_set_buffer(archive_stream, buffer_size);
    // Many small entries one after another: their headers and data come in
    // long reads. A size set with -&b is kept as it is.
    if (settings.debug_letters.find('b') == std::string::npos) stream_set_read_ahead(archive_stream, archive_read_ahead);
    return true;
}

// Finds and reads the volume's main header: in the first volume behind the
// module's load image. False (reported and counted) when there is none.
bool read_main_header() {
    volume.search_base = 0;
    if (!volume.later_volume) {
        bool is_native = false;
        int64_t image_end = host_load_image_end(volume.volume_name, &is_native);
        if (image_end < 0) image_end = 0;
        if (is_native) volume.search_base = image_end;
        stream_seek(archive_stream, image_end, SEEK_SET);
    }
    int64_t archive_start = find_header(false, archive_stream);
    if (archive_start < 0) {
        print_banner();
        msg_printf(msg_not_archive, shown_name(volume.volume_name).c_str());
        msg_printf("\n");
        stream_close(archive_stream);
        archive_stream = nullptr;
        record_exit_code(ErrorCode::not_archive);
        count_error();
        return false;
    }
    stream_seek(archive_stream, archive_start, SEEK_SET);
    if (!read_header(true, archive_stream, volume.volume_name.c_str())) fatal_error(msg_invalid_comment_header);
    return true;
}

// The first volume settles the switches (with the comment's own) and shows
// the archive's name and dates; returns the offset in the comment from
// which it is displayed.
int introduce_archive() {
    int display_start = 0;
    if (!settings.skip_preset) display_start = apply_builtin_switches(header.comment);
    finish_settings();
    print_banner();
    msg_printf("Processing archive: %s\n", shown_name(volume.volume_name).c_str());
    msg_printf("Archive created: %s", format_date_time(header.date_time).c_str());
    if (header.archiver_version >= 6)
        msg_printf(", modified: %s", format_date_time(static_cast<uint32_t>(header.compressed_size)).c_str());
    msg_printf("\n");
    if (settings.check_disk_space) totals.cluster_size = cluster_size(settings.target_dir.c_str());
    return display_start;
}

// The comment, and in the first volume the questions before the entries:
// whether to go on extracting, and the install directory.
void show_comment_and_ask(int display_start) {
    if (settings.ansi_comments != 2) {
        show_comment(header.comment + display_start);
        if (!volume.later_volume && settings.command == 'X' && !settings.assume_yes && !settings.yes_extract) {
            if (!ask(QueryKind::plain, "Continue extraction? ")) end_run(ErrorCode::warning);
        }
    }

    if (!volume.later_volume && settings.command == 'L') show_startup_program();

    if (!volume.later_volume && settings.prompt_directory) ask_install_directory();
}

// One entry whose header was just read: listed, tested or extracted when
// selected, else its data skipped.
void process_entry(int entries_seen) {
    check_split_continuation();
    bool selected = select_entry() != 0;
    switch (settings.command) {
    case 'L':
        if (selected && list_entry(totals.volume_files, entries_seen)) ++totals.volume_files;
        skip_entry_data();
        break;
    case 'T':
        if (selected) {
            if (test_entry()) {
                ++totals.volume_files;
                if (header.continues_next) volume.split_pending = header.name;
            }
        } else {
            skip_entry_data();
        }
        break;
    default:
        if (selected) {
            if (extract_entry()) ++totals.volume_files;
            if (volume.carried_output) volume.split_pending = header.name;
            current_output_path.clear();
        } else {
            skip_entry_data();
        }
        break;
    }
}

// Every entry of the volume, one header after another.
void process_entries() {
    if (settings.command == 'X') note_set_volume_files();
    // t and x have the next small entries decoded by workers while
    // they check or write one; under -r the reader searches for
    // headers, where the workers cannot follow it.
    if ((settings.command == 'X' || settings.command == 'T') && !settings.recover)
        ahead_start(archive_stream->handle, stream_tell(archive_stream), stream_size(archive_stream),
                    settings.password, settings.command == 'X');
    int entries_seen = 0;
    while (read_header(false, archive_stream, volume.volume_name.c_str())) process_entry(++entries_seen);
}

// The listing's closing lines: the volume's totals, the run's when more
// than one volume counted, and with -&d the disk space the files would need.
void show_listing_totals() {
    unsigned r = ratio_permille(static_cast<int32_t>(totals.volume_compressed),
                                static_cast<int32_t>(totals.volume_original));
    msg_printf("------------ ---------- ---------- -----\n");
    msg_printf("%5d files  %10ld %10ld %u.%03u %s%s\n", totals.volume_files,
               static_cast<long>(static_cast<int32_t>(totals.volume_original)),
               static_cast<long>(static_cast<int32_t>(totals.volume_compressed)), r / 1000, r % 1000, "", "");
    if (totals.run_files > totals.volume_files) {
        unsigned rr = ratio_permille(static_cast<int32_t>(totals.run_compressed),
                                     static_cast<int32_t>(totals.run_original));
        msg_printf("%5d files  %10ld %10ld %u.%03u %s%s\n", totals.run_files,
                   static_cast<long>(static_cast<int32_t>(totals.run_original)),
                   static_cast<long>(static_cast<int32_t>(totals.run_compressed)), rr / 1000, rr % 1000, "", "");
    }
    if (settings.check_disk_space) {
        int64_t need = static_cast<int64_t>(totals.space_needed) + settings.disk_reserve;
        int64_t free_space = free_disk_space(settings.target_dir);
        if (need > free_space) {
            msg_printf("Not enough disk space for extraction. Overflow by over %ld bytes.\n",
                       static_cast<long>(need - free_space));
            count_error();
        }
    }
}

}  // namespace

void process_volume() {
    header.continues_next = false;
    totals.volume_files = 0;
    totals.volume_original = 0;
    totals.volume_compressed = 0;
    totals.space_needed = 0;
    volume.search_end = -1;
    unsigned buffer_size = stream_buffer_size();

    if (volume.volume_number > 0)
        volume.volume_name = volume_file_name(volume.volume_name, volume.volume_number);
    header.archive_continues = true;

    if (!open_volume_file(buffer_size)) return;
    if (!read_main_header()) return;
    int display_start = volume.later_volume ? 0 : introduce_archive();
    take_archive_record();
    // A volume cut short or damaged is told before anything else happens.
    if (settings.start_volume == 0) check_volume();
    show_comment_and_ask(display_start);

    if (settings.start_volume != 0) {
        // -#: the entries of this volume are skipped, the set goes on from
        // the volume named.
        volume.volume_number = settings.start_volume;
        settings.start_volume = 0;
        volume.later_volume = true;
    } else {
        process_entries();
    }

    totals.run_files += totals.volume_files;
    totals.run_compressed += totals.volume_compressed;
    totals.run_original += totals.volume_original;
    if (settings.command == 'L') show_listing_totals();
    else msg_printf("%5d file(s)\n", totals.volume_files);

    ahead_stop();
    stream_close(archive_stream);
    archive_stream = nullptr;

    if (totals.run_files <= 0 && !header.archive_continues) {
        record_exit_code(ErrorCode::warning);
        count_error();
    }
}
