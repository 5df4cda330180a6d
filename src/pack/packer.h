// The packer behind obzpack: files and directories into an OBZ archive or a
// self-extractor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/archive_writer.h"

struct PackOptions {
    std::string output;
    std::vector<std::string> inputs;
    int method = 1;                 // 0 stored, 1..3 compressed
    bool no_stub = false;           // plain archive
    std::string stub;               // the module to put in front; default beside obzpack
    std::string password;           // -g: scramble entries
    std::vector<std::string> text_patterns;  // files stored as text entries
    std::string comment;            // archive comment
    int64_t volume_size = 0;        // maximum volume size, 0 = one volume
    bool progress = false;          // progress indicator on a terminal
    std::string base_dir;           // names are stored relative to it
    std::string archive_name;       // name in the main header (default: output's)
    bool dos_names = false;         // store names upper-cased, as on DOS
};

// One entry as the packer will store it.
struct PackEntry {
    std::string source;     // host path of the file
    std::string name;       // stored name (DOS form, '\')
    HeaderFields fields;
    bool is_directory = false;
    std::string link_target;  // a symbolic link stored as a link: its data
};

// Collects the entries of the inputs (directories recursively, in name order).
std::vector<PackEntry> collect_entries(const PackOptions& options, std::string* error);
// Writes the archive (or the set of volumes); returns an error text or "".
std::string pack_archive(const PackOptions& options);
// The same for entries already collected.
std::string write_archive(const PackOptions& options, const std::vector<PackEntry>& entries);
// The symbolic link at source as an entry of its own: the target text is
// its data and its extension record names the target.
PackEntry link_entry(const std::string& source, const std::string& name);
// The main header of the archive: its name, the comment, created and
// modified now.
HeaderFields archive_main_fields(const PackOptions& options);
// What a DOS text-mode read of data gives: CR LF becomes LF, and a Ctrl-Z
// ends the text. Text entries hold this.
Bytes as_text(const Bytes& data);
// The whole file; false when it cannot be read.
bool read_input_file(const std::string& path, Bytes& data);
// Encodes one entry's data by method (stored when it would grow) and garbles
// it; fills the size, CRC and method fields.
Bytes encode_entry_data(const Bytes& data, HeaderFields& fields, const PackOptions& options);
