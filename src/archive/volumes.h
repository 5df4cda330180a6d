// The volume loop over a multi-volume set, and the volume file names.
#pragma once

#include <string>

void process_volumes();
bool is_removable_drive(const std::string& path);
// The volume name with its last two characters replaced by number (0..99).
std::string volume_file_name(const std::string& name, int number);
