// The volume loop over a multi-volume set.
#pragma once

#include <string>

void process_volumes();
// On any end of the run: a replacement carried to the next volume is closed
// and removed, so that the file it was to replace stays as it was.
void discard_carried_replacement();
bool is_removable_drive(const std::string& path);
struct Stream;
// Notes the volume file just opened; false when it is a volume already
// opened in this run.
bool note_volume_file(Stream* s);
// Notes the files named like the set's other volumes as they are now, so
// that no entry is written over one before it is read; before the entries
// of a volume are extracted (testing and listing write nothing).
void note_set_volume_files();
// Called for every entry header: when a split entry waits for its next part,
// this entry must be it; if not, the split file is reported incomplete.
void check_split_continuation();
