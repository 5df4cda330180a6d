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
