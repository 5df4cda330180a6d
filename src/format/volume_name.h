// Volume file names: the volumes of a set are named after the first file,
// with its last two characters replaced by the volume number 01, 02, ...
#pragma once

#include <string>

// The name with its last two characters replaced by number (0..99).
std::string volume_file_name(const std::string& name, int number);
