// Extraction (e and x).
#pragma once

#include <cstdint>
#include <string>

struct Stream;

int extract_entry();
// The output path of the current entry; false when the entry's name cannot
// give a path below the target directory (the reason is printed).
// With check_leaf false the check that the file itself is no symbolic link
// is left to output_leaf_allowed: a new file made with an exclusive create
// needs none, as nothing can be there.
bool build_output_path(std::string& path, bool check_leaf = true);
bool output_leaf_allowed(const std::string& path);
void position_output(int32_t position, Stream* s);
