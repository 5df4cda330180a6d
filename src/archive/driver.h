// The archive driver: one volume file from opening to totals.
#pragma once

#include <cstdint>

void process_volume();
// Applies a "))" switch line at the start of the comment; returns the offset
// in the comment from which it is displayed.
int apply_builtin_switches(const char* comment);
uint32_t cluster_size(const char* path);
// The archive stream's buffer size from -&b, else 8192.
unsigned stream_buffer_size();
