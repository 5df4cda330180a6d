// Listing (l and v) and the formatting services shared with other Parts.
#pragma once

#include <cstdint>
#include <string>

int list_entry(int listed_so_far, int sequence);
void print_list_header();
unsigned ratio_permille(int32_t part, int32_t whole);
std::string format_date_time(uint32_t packed_date_time);  // YYYY-MM-DD hh:mm:ss
std::string format_attributes(uint16_t file_mode);
// The cluster size of the target drive, set by the driver with -d.
extern uint32_t listing_cluster_size;
