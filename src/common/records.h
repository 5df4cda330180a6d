// The run-wide records of the module.
//
// The module is one single-threaded run: the settings of the command line,
// the header just read, the totals, the volume state and the output sink live
// for the whole run and are read and written directly by the subsystems that
// need them. They are declared here, below every subsystem, so that the
// subsystems can share them without including one another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/format.h"
#include "format/posix_record.h"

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
};
extern Settings settings;

// ---------------------------------------------------------------------------
// ArchiveHeader: the fields of the most recently read basic header, main or
// local. Offsets refer to the basic header on disk (see archive/header.h).
struct ArchiveHeader {
    int32_t header_pos = 0;        // file offset of the first id byte
    uint16_t basic_size = 0;       // B
    uint8_t first_size = 0;        // offset 0: where the name starts
    uint8_t archiver_version = 0;  // offset 1
    uint8_t min_version = 0;       // offset 2
    uint8_t host_os = 0;           // offset 3: 0 MS-DOS, 1 PRIMOS, 2 UNIX, 3 AMIGA, 4 MAC-OS
    uint8_t flags = 0;             // offset 4
    int16_t method = 0;            // offset 5
    int16_t file_type = 0;         // offset 6: 0 binary, 1 text, 2 comment, 3 dir, 4 label
    uint8_t garble_modifier = 0;   // offset 7
    uint32_t date_time = 0;        // offset 8, DOS packed
    int32_t compressed_size = 0;   // offset 12; counted down by the bit input
    uint32_t original_size = 0;    // offset 16
    uint32_t file_crc = 0;         // offset 20
    uint16_t name_offset = 0;      // offset 24 (recomputed for host 0)
    uint16_t file_mode = 0;        // offset 26
    uint16_t host_data = 0;        // offset 28
    int32_t ext_position = 0;      // offset 30 with flag 0x08, else 0
    bool is_continuation = false;  // flag 0x08
    bool is_garbled = false;       // flag 0x01
    bool continues_next = false;   // flag 0x04 of the last local header
    bool archive_continues = false;  // flag 0x04 of the last main header
    char name[512] = {};
    char comment[2048] = {};
    // The POSIX extension record among a local header's extended headers:
    // absent, good (posix holds it) or damaged (never used).
    RecordState posix_state = RecordState::absent;
    PosixRecord posix;
};
extern ArchiveHeader header;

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

// The open archive stream (the current volume file), or none.
extern Stream* archive_stream;

// Puts every run-wide record back to its start value (used by tests that run
// several scenarios in one process, and at start-up).
void reset_run_records();
