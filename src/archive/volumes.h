// The volume loop over a multi-volume set.
#pragma once

#include <string>

void process_volumes();
bool is_removable_drive(const std::string& path);
struct Stream;
// Notes the volume file just opened, and the files named like the set's
// other volumes; false when it is a volume already opened in this run.
bool note_volume_file(Stream* s);
// Called for every entry header: when a split entry waits for its next part,
// this entry must be it; if not, the split file is reported incomplete.
void check_split_continuation();
