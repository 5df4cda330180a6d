// The packer behind obzpack: files, directories and links into an OBZ
// archive or a self-extractor, streamed to the output in bounded memory,
// entries and large entries' segments encoded on several threads. The output
// depends only on the inputs and the options, never on the thread count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/input_tree.h"

struct PackOptions {
    std::string output;
    std::vector<std::string> inputs;
    int method = 1;                 // a number of the method table (format/methods.h)
    bool no_stub = false;           // plain archive
    std::string stub;               // the module to put in front; default beside obzpack
    std::string password;           // -g: scramble entries
    std::string comment;            // archive comment
    int64_t volume_size = 0;        // maximum volume size, 0 = one volume
    bool progress = false;          // progress display (only ever on a terminal)
    std::string archive_name;       // name in the main header (default: output's)
    TreeOptions tree;               // what is packed and how it is named
    int threads = 1;                // encoding threads
    // Fixed dates: the archive's own dates (and, with fixed_entry_time, every
    // entry's), -1 = now. Entries newer than archive_time are dated
    // archive_time.
    int64_t archive_time = -1;
    bool fixed_entry_time = false;
    std::function<void(const std::string&)> warn;  // a skipped file, and why
    // The program the module starts after a complete extraction (one of the
    // packed files, as named by the user) and its arguments; "" = none.
    std::string startup_program;
    std::vector<std::string> startup_arguments;
    bool volume_check = true;  // each volume's length and CRC-32 in its main header
};

// What a run did.
struct PackResult {
    std::string error;      // "" when the archive was written; else nothing is left behind
    bool output_failed = false;  // the error is about writing the output
    bool usage_error = false;    // the options ask for what cannot be done (nothing was written)
    int skipped = 0;        // inputs left out with a warning
    int changed = 0;        // files that grew or shrank while read (packed, with a warning)
    uint64_t files = 0;     // entries written (directories and links included)
    uint64_t bytes_in = 0;  // data bytes read
    uint64_t bytes_out = 0; // archive bytes written, the module not counted
};

PackResult pack_archive(const PackOptions& options);

// The two halves of a run, for tests that change entries in between: the
// entries of the inputs (warnings dropped), and writing given entries (an
// error text, or "").
std::vector<PackEntry> collect_entries(const PackOptions& options, std::string* error);
std::string write_archive(const PackOptions& options, const std::vector<PackEntry>& entries);

// The main header of the archive: its name, the comment, created and
// modified at the archive time.
HeaderFields archive_main_fields(const PackOptions& options);
