// What the module does with the archive record of a main header: a damaged
// record is reported and ignored, the first volume's startup program is
// kept for the end of the run, and the volume check is made before the
// first entry of a volume is extracted or tested.
#pragma once

// After a main header has been read.
void take_archive_record();
// Before the entries of a volume, for x, e and t: when the record holds a
// volume check, the bytes from the end of the main header on must be there
// and give the stored CRC-32. A volume that fails ends x and e before
// anything is written (under -r, and for t, it is reported and the run goes
// on); the stream stays where it was.
void check_volume();
