// POSIX metadata of extracted entries, from the extension record of their
// local header (format/posix_record.h): modes, UTC times and symbolic links.
// An entry without a usable record is extracted with its DOS date and
// attributes only.
#pragma once

#include <string>

#include "format/posix_record.h"
#include "host/host.h"

// Whether the current entry's record is used: well-formed, of the entry's
// type, and the output is a file this run names (not a -w output or a
// device).
bool posix_record_applies(bool is_device);
// After the announcement: the warning about a damaged record, which is
// ignored (exit code 1, no error).
void warn_about_damaged_record();

// A file still open, through its handle (nothing on the way to it can be
// changed under the call): its permission bits as tar gives them (with
// root's rights as stored, otherwise without the bits of the umask and
// without set-user-ID and set-group-ID) and its UTC time.
void apply_posix_record_to_handle(HostHandle h);
// The same with a record kept from an earlier entry (a part kept at the end
// of a set).
void apply_posix_record_to_handle(HostHandle h, const PosixRecord& record);
// The permission bits a new output of the current entry is created with: the
// ones apply_posix_record_to_handle will give, where they can be given at
// the create (they let the owner read and write, so that a file that fails
// can still be deleted; they hold no set-ID bit and lose nothing
// to the umask), so that no later change is needed; else 0666. A file that
// goes on in the next volume gets its bits from its last part, or at the
// end of a set that ends before it.
uint32_t creation_permissions();
// A directory: the same bits and time, kept and set by
// finish_directory_records once everything inside it is written.
void defer_directory_record(const std::string& path);
void finish_directory_records();

// Whether the current entry is a symbolic link to be made from its record
// (the whole link in one part).
bool entry_is_recorded_link();
// Whether a link text names a place from a root rather than from the link's
// own directory, on any host: it begins with '/' or '\' (and so every UNC
// and device form, \\server\share, \\?\, \\.\) or with a drive designator.
bool link_text_is_absolute(const std::string& text);
// Whether the link at path may point where the record says: only to a place
// inside the target directory, reached without going through another
// symbolic link. Prints the reason when not.
bool link_target_allowed(const std::string& path);
// Makes the link in place of the entry's data (replacing a file the
// overwrite decision gave up); false when the host refuses (reason printed).
bool make_recorded_link(const std::string& path);
