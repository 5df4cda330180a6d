// The inputs of a packing run as entries: files, directories (walked in
// name order) and symbolic links, with what each one is on the host. Special
// files are passed over with a warning; nothing here reads file data.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/archive_writer.h"

// What the walk needs to know; a part of the packer's options.
struct TreeOptions {
    std::string base_dir;                       // inputs are taken relative to it
    std::vector<std::string> text_patterns;     // files stored as text entries
    std::vector<std::string> exclude_patterns;  // names (or stored paths) left out
    bool follow_links = false;                  // store what links point to
    bool dos_names = false;                     // store names upper-cased
    bool windows_names = false;                 // leave out names a Windows self-extractor cannot make
    bool announce_followed_links = false;       // warn of each link followed (no links stored)
    // Files that must never be packed (device, inode): the files the run's
    // output replaces (left out with a warning) and the temporaries it is
    // written to (left out without one: nobody named them).
    std::vector<std::pair<dev_t, ino_t>> own_outputs;
    std::vector<std::pair<dev_t, ino_t>> own_temporaries;
};

// One entry as the packer will store it.
struct PackEntry {
    std::string source;     // host path of the file
    std::string name;       // stored name (DOS form, '\')
    HeaderFields fields;    // name, type, DOS date, attributes, extension record; sizes come later
    bool is_directory = false;
    bool is_link = false;      // a symbolic link stored as a link
    std::string link_target;   // its target as the host stores it: the entry's data
    uint32_t mode = 0;         // st_mode: the file type and permission bits
    int64_t mtime_seconds = 0;      // modification time, UTC
    uint32_t mtime_nanoseconds = 0;
    uint64_t size = 0;         // bytes of the file on disk (of the target for a link)
};

// Largest file one entry can hold: the original size is a 32-bit field.
constexpr uint64_t max_entry_size = 0xFFFFFFFFu;

// The entries of the inputs, in order. A problem with one file or directory
// (unreadable, a special file, a link loop, too large, a name the module
// could not give back, a name that another one's is once upper-cased) is
// reported through warn and the file is left out; skipped counts them. An input that does not
// exist at all is an error: the result is then empty and error says why.
std::vector<PackEntry> collect_entries(const std::vector<std::string>& inputs, const TreeOptions& options,
                                       const std::function<void(const std::string&)>& warn, int* skipped,
                                       std::string* error);

// Dates the entry: its UTC time, its DOS date and its POSIX extension
// record (the one extended header the packer adds to every entry, with the
// entry's mode, time and link target).
void set_entry_time(PackEntry& entry, int64_t seconds, uint32_t nanoseconds);

// The symbolic link at source as an entry named name (stored as a link);
// an entry with an empty name when source is no readable link.
PackEntry link_entry(const std::string& source, const std::string& name);

// DOS wildcard match ('*' any run, '?' any one character) without regard
// to the case of ASCII letters.
bool pattern_match(const char* pattern, const char* name);
