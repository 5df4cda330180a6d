// Testing (t) and the pieces shared with extraction.
#pragma once

#include <cstdint>

struct Stream;

int test_entry();
int check_entry_supported();
void skip_entry();
const char* display_name(const char* name);
