// The bookkeeping of a volume set: the volume files opened so far, the files
// named like the set's volumes, and the split entry that waits for its next
// part in the next volume.
#pragma once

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
// The set ended before the split entry's last part: reported and counted,
// its carried output closed as by close_carried_output.
void report_missing_continuation();
// The part of a carried file written so far is closed (and dated), or, when
// it was to replace an existing file, removed.
void close_carried_output();
// On any end of the run: a replacement carried to the next volume is closed
// and removed, so that the file it was to replace stays as it was.
void discard_carried_replacement();
