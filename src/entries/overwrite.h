// Overwrite decisions: whether an entry is written over what is on disk.
#pragma once

#include <string>

enum class OverwriteVerdict { proceed = 0, skip = 1, skip_with_error = 2, declined = -1 };

OverwriteVerdict decide_overwrite(const std::string& path);
int offer_new_name(std::string& path);
