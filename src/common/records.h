// The run-wide records of the module.
//
// The module is one run on one thread (its one worker, decode/ahead.h,
// touches none of these). Everything that lives for the whole
// run and is shared between layers is one of the records below, declared
// here, under every layer that uses them, and put back to its start value by
// reset_run_records (start-up and every in-process test). State kept inside
// one call (decoder tables, buffers, scratch) is not run-wide and is not here.
//
// Record                set by                      changed by                         read by
// --------------------  --------------------------  ---------------------------------  -----------------------
// settings              cmdline (classify_argument, console (assume_yes on GLOBAL),   every layer
//                       finish_settings), archive   archive driver (start_volume,
//                       (built-in switch line)      target_dir from the prompt)
// header                archive (read_header)       entries (compressed_size: what     entries, decode, cmdline
//                                                   the decoder left)                  (select_entry), archive
// totals                archive driver              entries (volume sums), frame       archive, run sequence
//                                                   (error_count, exit_code)
// volume                archive (driver, volumes)   entries (carried output, the       archive, entries, banner
//                                                   files of the set)
// sink                  entries (test, extract)     run sequence (exit handler)        decode (its context)
// current_output_path   entries (extract)           archive driver, exit handler       exit handler
// archive_stream        archive driver              exit handler (closes it)           archive, decode, entries
// command_line          cmdline (switch parser)     --                                 cmdline (selection)
// run_control           run sequence, frame         cmdline (registers the banner)     frame (end_run,
//                       (exit list)                                                    fatal_error), decode
// name_list             cmdline (build_name_list)   --                                 cmdline (select_entry)
// console_input         frame (console)             --                                 frame (console)
// repeated_answers      frame (critical), entries   --                                 the same
//                       (new name)
// pending_directories   entries (POSIX metadata)    --                                 the same, at the end
//
// Owned elsewhere, with their own reset: the CRC register (format/crc32.h,
// crc32_reset per check), what decoding one entry changes (its
// DecodeContext, decode/decode_context.h, made per entry), and the host's
// own state (console buffer, break flags, open handles), which mirrors the
// operating system. The NameList is put back by name_list_init.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/archive_record.h"
#include "format/format.h"
#include "format/header.h"
#include "format/posix_record.h"
#include "host/host.h"

struct Stream;  // host/stream.h

// ---------------------------------------------------------------------------
// Settings: one field per switch, filled by the command line and the built-in
// switch line, completed by finish_settings. Flags and levels: 0 = off.
struct Settings {
    char command = 0;  // 'X' extract, 'L' list, 'T' test (after finish_settings)
    int strip_paths = 0;   // command e
    int verbose_list = 0;  // command v
    int cmd_e = 0, cmd_l = 0, cmd_t = 0, cmd_v = 0, cmd_x = 0;

    int ansi_comments = 0;     // -a: 0 masked, 1 as stored, 2 not shown (-a1)
    int prompt_directory = 0;  // -b
    int skip_time_check = 0;   // -c
    int check_disk_space = 0;  // -d
    int32_t disk_reserve = 0;  // -d with a value
    int freshen = 0;           // -f
    int garble = 0;            // -g
    std::string password;      // -g with a value, case kept
    int show_help = 0;         // -h and -?
    int progress_mode = 0;     // -i: 0, 1 (-i, -i0), 2 (-i1), 3 (-i2)
    int overwrite_readonly = 0;  // -j
    int skip_preset = 0;       // -k, also set when the command line holds a word
    int only_new = 0;          // -n
    int path_match = 0;        // -p: 0 bare name, 1 with pathname, 2 subtrees
    int recover = 0;           // -r: 1 (-r, -r0), 2 (-r1)
    int keep_partial = 0;      // set by finish_settings when recover is on
    int no_share = 0;          // -s
    int update = 0;            // -u
    int write_to = 0;          // -w
    std::string write_name;    // -w with a value
    int assume_yes = 0;        // -y, also the answer GLOBAL
    std::string yes_letters;   // -z value as typed
    int yes_append = 0, yes_create_dir = 0, yes_disk_space = 0, yes_extract = 0;
    int yes_new_name = 0, yes_overwrite = 0, flush_type_ahead = 0, yes_next_volume = 0;
    int start_volume = 0;      // -# value, 0 = not given
    int debug = 0;             // -&
    std::string debug_letters; // -& value
    int no_effect = 0;         // -* : accepted, reset after every switch group
    int volume_label = 0;      // -$
    char label_drive = 0;      // -$ value, upper case, 0 = not given
    std::string target_dir;    // bare word ending in '\', ':' (or '/' on POSIX)
    // The archive's startup program is not run: -k was given, or names were
    // selected, on the command line itself.
    int skip_startup = 0;
};
extern Settings settings;

// ---------------------------------------------------------------------------
// ArchiveHeader: the most recently read header, main or local: the
// format's fields of its basic header (format/header.h) and what the run
// derives from them and from the extended headers.
struct ArchiveHeader : BasicHeader {
    // compressed_size: after decoding, what the decoder left; name_offset
    // recomputed for host 0.
    int32_t header_pos = 0;        // file offset of the first id byte
    uint16_t basic_size = 0;       // B
    bool is_continuation = false;  // flag 0x08
    bool is_garbled = false;       // flag 0x01
    bool continues_next = false;   // flag 0x04 of the last local header
    bool archive_continues = false;  // flag 0x04 of the last main header
    // The name as the module uses it ('\' separators, 7 bits from other
    // hosts) and the comment, each cut to its buffer.
    char name[512] = {};
    char comment[2048] = {};
    // The POSIX extension record among a local header's extended headers:
    // absent, good (posix holds it) or damaged (never used).
    RecordState posix_state = RecordState::absent;
    PosixRecord posix;
    // The archive record among a main header's extended headers, and where
    // the main header ends (the volume check counts from there).
    RecordState archive_state = RecordState::absent;
    ArchiveRecord archive;
    int64_t main_header_end = 0;
};
extern ArchiveHeader header;

// The stored name after name_offset (the bare name), bounded by the name.
inline const char* bare_entry_name(const ArchiveHeader& h) {
    size_t length = std::strlen(h.name);
    return h.name + (h.name_offset < length ? h.name_offset : length);
}

// ---------------------------------------------------------------------------
// RunTotals: entries and sizes per volume and per run, errors, exit code.
// Counters are plain ints: a 16-bit count would wrap on large archives and
// turn an error count into a success.
struct RunTotals {
    int volume_files = 0;
    uint32_t volume_original = 0;
    uint32_t volume_compressed = 0;
    uint32_t space_needed = 0;
    int run_files = 0;
    uint32_t run_original = 0;
    uint32_t run_compressed = 0;
    int error_count = 0;
    int exit_code = 0;  // the first non-zero code recorded stays
    uint32_t cluster_size = 0;  // of the target drive, measured by the driver with -d
};
extern RunTotals totals;

// ---------------------------------------------------------------------------
// Volume state: the volume file names and a file carried across volumes.

// Which file a name leads to, as the host tells files apart.
struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

struct VolumeState {
    std::string volume_name;     // own file name first, then the current volume
    int volume_number = 0;       // number that names the next volume
    bool later_volume = false;   // set after the first volume (and by -#)
    bool removable_drive = false;
    Stream* carried_output = nullptr;
    std::string carried_path;
    uint32_t carried_name_crc = 0;  // raw CRC register over the bare name
    uint32_t carried_date_time = 0;
    bool carried_created = false;   // the carried output was created by this run
    // The replacement of an existing file that the carried output is: the
    // temporary that takes the old file's place once the last part is whole
    // ("" when the carried output is the file itself), and whether a part
    // written so far failed its CRC.
    std::string carried_temporary;
    bool carried_damaged = false;
    // The POSIX record of the last part written, when one applies to it: a
    // part kept at the end of the set gets its mode and time.
    bool carried_recorded = false;
    PosixRecord carried_record;
    // The header search of the current volume: where it ends, measured by the
    // first search (-1 until then), and where its bound counts from (0 for an
    // MZ image and later volumes, the end of the load image for a native one).
    int64_t search_end = -1;
    int64_t search_base = 0;
    // The stored name of a split entry whose next part is due as the first
    // entry of the next volume; "" when none is.
    std::string split_pending;
    // The volume files opened in this run; no later volume may be one of them.
    std::vector<FileId> opened_volumes;
    // Those and every file named like a volume of the set when a volume was
    // opened: no entry is written over one of them.
    std::vector<FileId> set_files;
    // The volume name whose file could not be opened in a row, and how often.
    std::string failed_volume;
    int failed_opens = 0;
    // The startup program of the first volume's archive record ("" = none)
    // and its arguments.
    std::string startup_program;
    std::vector<std::string> startup_arguments;
};
extern VolumeState volume;

// ---------------------------------------------------------------------------
// OutputSink: where decoded bytes go (an open stream, or none when testing).
struct OutputSink {
    Stream* file = nullptr;
};
extern OutputSink sink;

// The file being written; non-empty only while it may be incomplete. The exit
// handler deletes it on an abnormal end unless keep_partial is set.
extern std::string current_output_path;
// Set while current_output_path names the temporary file that is to replace
// an existing one: the exit handler removes it even under keep_partial, so
// that the old file stays as it was.
extern bool current_output_temporary;

// The open archive stream (the current volume file), or none.
extern Stream* archive_stream;

// ---------------------------------------------------------------------------
// CommandLine: the file-name arguments in the order given (at most 64) and
// for each how many names it put into the NameList; the parser state: the
// switch prefix ('-' or '/', 0 before the first switch group) and whether
// "--" (or "//") ended the switches.
struct CommandLine {
    std::vector<std::string> arg_table;
    std::vector<int> arg_stored;
    char switch_char = 0;
    bool end_of_switches = false;
};
extern CommandLine command_line;

// ---------------------------------------------------------------------------
// RunControl: how the run ends. The exit list that end_run runs (last
// registered first), the banner that fatal_error shows first, and the clock.
constexpr int max_exit_handlers = 4;
struct RunControl {
    void (*exit_handlers[max_exit_handlers])() = {};
    int exit_handler_count = 0;
    void (*fatal_banner)() = nullptr;
    bool banner_shown = false;
    uint32_t start_time = 0;  // ticks at start-up, for -&t
    // Tests that call the module's code in-process may set end_hook:
    // end_run then calls it (it should throw) instead of ending the
    // process, and the exit handlers do not run. bad_data_pause is the wait
    // before the bad-data message of a garbled entry.
    void (*end_hook)(int code) = nullptr;
    void (*bad_data_pause)(int seconds) = host_sleep_seconds;
};
extern RunControl run_control;

// ---------------------------------------------------------------------------
// NameList: the upper-cased file-name patterns of the command line and its
// list files, at most limit of them (cmdline/selection.h works on it).
struct NameList {
    int limit = 0;
    int capacity = 0;
    int count = 0;
    char** names = nullptr;  // capacity slots, count of them used
    unsigned version = 0;    // changes with every change of the list
};
extern NameList name_list;

// ---------------------------------------------------------------------------
// ConsoleInput: redirected input is a text stream; one byte of look-ahead
// decides whether a CR belongs to a line end.
struct ConsoleInput {
    int pending_byte = -1;
};
extern ConsoleInput console_input;

// ---------------------------------------------------------------------------
// RepeatedAnswers: redirected input that gives the same answer to the same
// failure would go on for ever. The device failure the last Y answered and
// how many times in a row; the new name typed last for an entry (by its
// header position) and how many times in a row.
struct RepeatedAnswers {
    std::string retried_failure;
    int retry_rounds = 0;
    int32_t named_entry = -1;
    std::string typed_name;
    int name_rounds = 0;
};
extern RepeatedAnswers repeated_answers;

// ---------------------------------------------------------------------------
// PendingDirectory: the POSIX mode and time of an extracted directory, kept
// until the end of the run: files made in it would change its time, and a
// mode without write permission would keep them out.
struct PendingDirectory {
    std::string path;
    uint32_t permissions;
    int64_t seconds;
    uint32_t nanoseconds;
    // For a directory of a stored name: the target directory and the part
    // below it, reached again without following a link when the run ends.
    bool stored = false;
    std::string base, below;
};
extern std::vector<PendingDirectory> pending_directories;

// Puts every run-wide record back to its start value (at start-up, and in
// tests that run several scenarios in one process), but for the hooks of
// run_control that a test sets.
void reset_run_records();
