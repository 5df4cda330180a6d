// Testing (t) and the pieces shared with extraction.
#pragma once

#include <cstdint>

struct Stream;

int test_entry();
// Decodes the current entry into the sink (its garble cursor at the
// password's start) and counts the header's compressed size down to what
// the decoder left; true when the CRC and the size check out.
bool decode_current_entry();
int check_entry_supported();
void skip_entry();
// The name as messages show it (control characters masked), filled with
// blanks to 13 characters, or 26 when it has directories; valid until the
// next call.
const char* display_name(const char* name);
