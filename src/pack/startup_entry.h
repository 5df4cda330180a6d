// The startup program of an archive (obzpack --run): the entry it names.
#pragma once

#include <string>
#include <vector>

#include "format/archive_record.h"
#include "pack/input_tree.h"

// The record's startup program for a PROGRAM and ARGs as the user gave them:
// the stored name of the file entry that PROGRAM names ('/' or '\'
// separators, a leading ".\" dropped; without regard to ASCII case where
// names are stored upper-cased). An error text, or "" with *record filled.
std::string startup_record(const std::vector<PackEntry>& entries, const std::string& program,
                           const std::vector<std::string>& arguments, bool dos_names, ArchiveRecord* record);
