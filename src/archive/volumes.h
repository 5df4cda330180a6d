// The volume loop over a multi-volume set.
#pragma once

#include <string>

void process_volumes();
bool is_removable_drive(const std::string& path);
