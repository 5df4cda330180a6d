// File-system services for listing, extraction and the overwrite decisions.
#pragma once

#include <cstdint>
#include <string>

struct Stream;

struct FileStatus {
    uint32_t size = 0;
    uint32_t date_time = 0;
    int kind = 0;  // 0 file, 3 directory
    int attributes = 0;
    int archive_bit = 0;
};

struct DiskFreeInfo {
    uint32_t available_clusters = 0;
    uint32_t total_clusters = 0;
    uint32_t bytes_per_sector = 0;
    uint32_t sectors_per_cluster = 0;  // 0xFFFF: the drive is not valid
};

bool file_exists(const std::string& path);
int file_status(const std::string& path, FileStatus* status);
DiskFreeInfo disk_free_info(const std::string& path);
uint32_t free_disk_space(const std::string& path);  // saturates at 2147483647
Stream* open_shared(const std::string& path, const char* mode);
Stream* open_or_fail(const std::string& path, const char* mode);
int close_if_open(Stream* s);
bool is_character_device(Stream* s);
int set_file_attributes(const std::string& path, int attributes);
int set_file_time(const std::string& path, uint32_t date_time);
int can_open_exclusively(const std::string& path);
int delete_file(const std::string& path);
size_t strip_path_prefix(const char* path);
int make_directories(const std::string& path, bool create_without_asking, int file_type);
int set_volume_label(const char* label, char drive_letter, uint32_t date_time);

// Output below the target directory. build_output_path notes every path it
// builds from a stored name, with the position where the stored part begins
// (after the last separator of the target directory). For such a path, and
// for the temporary file of its output, the services above reach the stored
// part from the target directory without following a symbolic link, so that
// nothing is read, made, written or deleted outside the target directory.
// Any other path (a -w name, a name the user typed) is the user's own and is
// taken as the system resolves it.
void note_stored_output(const std::string& path, size_t stored_from);
void forget_stored_output();
// Keeps the note of path (when it is the noted one), and of the temporary
// that is to replace it ("" for none), for the file carried to the next
// volume, which is finished while later entries note their own.
void note_carried_output(const std::string& path, const std::string& temporary);
// For the noted path (or its temporary): the target directory part and the
// stored part, as the host's output-below calls take them.
bool stored_output_parts(const std::string& path, std::string* base, std::string* below);

// Opens the output of an entry that starts a file, in mode "w" or "wb". A
// missing file is created, never over something that appears meanwhile. An
// existing regular file is left as it is: the output goes to a temporary file
// beside it (its name in *temporary), which commit_output puts in its place
// once the entry is whole, so that the old file survives a failed entry and
// a file linked to it elsewhere keeps its content. Devices, and the user's
// own links and special files, are opened as open_shared does. None when
// the output cannot be opened.
Stream* open_output(const std::string& path, const char* mode, std::string* temporary);
// Opens the file that a continuation is appended to, in mode "r+" or
// "rb+", when no earlier part of it was written by this run. A regular file
// with one name is opened in place. One that has further names (hard links)
// is left as it is, so that nothing is written through another name: its
// content is copied to a temporary file beside it (its name in *temporary),
// which is opened instead and put in its place by commit_output once the
// entry is whole. A device is opened as open_shared does (the caller decides
// whether it may be written); anything else gives none, as does a failure.
Stream* open_continuation(const std::string& path, const char* mode, std::string* temporary);
// The output of an entry that starts a file, made at once where the noted
// path names nothing yet: the exclusive create is the existence check, with
// the permission bits given. Null with *in_the_way set when the path is not
// a noted one, names a device, is taken or cannot be reached: then nothing
// was made or asked, and the path goes the way of open_output. Null without
// it: the create failed as open_output's would.
Stream* create_new_output(const std::string& path, const char* mode, uint32_t permissions, bool* in_the_way);
// Renames the temporary over path; 0 or -1. An empty temporary: nothing to do.
int commit_output(const std::string& temporary, const std::string& path);
// Date, time and attributes of an open output, set through its handle.
int set_output_time(Stream* s, uint32_t date_time);
int set_output_attributes(Stream* s, int attributes);
// Whether path is a directory.
bool directory_exists(const std::string& path);
