// Listing (l and v).
#pragma once

#include <cstdint>
#include <string>

int list_entry(int listed_so_far, int sequence);
void print_list_header();
std::string format_attributes(uint16_t file_mode);
// The cluster size of the target drive, set by the driver with -d.
extern uint32_t listing_cluster_size;
