// The archive driver: one volume file from opening to totals.
#pragma once

#include <cstdint>

void process_volume();
uint32_t cluster_size(const char* path);
// The archive stream's buffer size from -&b, else 8192.
unsigned stream_buffer_size();
