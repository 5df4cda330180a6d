// Extraction (e and x).
#pragma once

#include <cstdint>
#include <string>

struct Stream;

int extract_entry();
// The output path of the current entry; false when the entry's name cannot
// give a path below the target directory (the reason is printed).
bool build_output_path(std::string& path);
void position_output(int32_t position, Stream* s);
