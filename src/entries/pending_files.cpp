// Placeholders until the file services and the listing land.
#include <cstdlib>
#include "entries/file_services.h"
#include "entries/listing.h"
#include "host/host.h"

uint32_t listing_cluster_size = 0;
int list_entry(int, int) { std::abort(); }
void print_list_header() { std::abort(); }
// Gives 0 for any pair of sizes instead of aborting; printed in thousandths, as the listing does,
// that reads 0.000.
unsigned ratio_permille(int32_t, int32_t) { return 0; }
// Ignores its argument but keeps the shape of a real date and time, so callers that skip the two
// century digits still land inside the string.
std::string format_date_time(uint32_t) { return "0000-00-00 00:00:00"; }
std::string format_attributes(uint16_t) { std::abort(); }

// An invented false would tell the overwrite decision that the path is free and let the entry be
// written; aborting gives no answer at all.
bool file_exists(const std::string&) { std::abort(); }
int file_status(const std::string&, FileStatus*) { std::abort(); }
DiskFreeInfo disk_free_info(const std::string&) { std::abort(); }
uint32_t free_disk_space(const std::string&) { std::abort(); }
Stream* open_shared(const std::string&, const char*) { std::abort(); }
Stream* open_or_fail(const std::string&, const char*) { std::abort(); }
int close_if_open(Stream*) { std::abort(); }
bool is_character_device(Stream*) { std::abort(); }
int set_file_attributes(const std::string&, int) { std::abort(); }
int set_file_time(const std::string&, uint32_t) { std::abort(); }
int can_open_exclusively(const std::string&) { std::abort(); }
// Removes nothing and returns -1, so unlike its neighbours it lets the caller carry on.
int delete_file(const std::string&) { return -1; }
size_t strip_path_prefix(const char*) { std::abort(); }
int make_directories(const std::string&, bool, int) { std::abort(); }
int set_volume_label(const char*, char, uint32_t) { std::abort(); }

// The host calls from here on stop the program before they touch a handle or the disk, apart from
// the path conversion at the end.
HostHandle host_open(const std::string&, HostAccess, HostCreate, HostShare) { std::abort(); }
long host_read(HostHandle, void*, size_t) { std::abort(); }
long host_write(HostHandle, const void*, size_t) { std::abort(); }
int64_t host_seek(HostHandle, int64_t, int) { std::abort(); }
int host_close(HostHandle) { std::abort(); }
bool host_is_char_device(HostHandle) { std::abort(); }
int host_set_handle_time(HostHandle, uint32_t) { std::abort(); }
bool host_path_exists(const std::string&) { std::abort(); }
int host_file_info(const std::string&, HostFileInfo*) { std::abort(); }
int host_set_attributes(const std::string&, uint16_t) { std::abort(); }
int host_make_directory(const std::string&) { std::abort(); }
int host_delete(const std::string&) { std::abort(); }
int host_disk_info(const std::string&, HostDiskInfo*) { std::abort(); }
int host_set_volume_label(const std::string&, char, uint32_t) { std::abort(); }
// Hands the path back unchanged, with separators and case as they came.
std::string host_native_path(const std::string& path) { return path; }
