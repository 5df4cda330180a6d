// Listing (l and v).
#pragma once

#include <cstdint>
#include <string>

int list_entry(int listed_so_far, int sequence);
void print_list_header();
std::string format_attributes(uint16_t file_mode);
