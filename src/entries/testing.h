// Testing (t) and the pieces shared with extraction.
#pragma once

#include <cstdint>

struct Stream;

int test_entry();
int check_entry_supported();
void skip_entry();
void skip_entry_data();
void skip_forward(Stream* s, int64_t count);
const char* display_name(const char* name);
