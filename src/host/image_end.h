// The load-image parser over a file that each host reads in its own way.
#pragma once

#include <cstddef>
#include <cstdint>

struct ImageReader {
    void* context;
    // Reads exactly count bytes at offset; false when it cannot.
    bool (*read_at)(void* context, int64_t offset, unsigned char* bytes, size_t count);
};

int64_t load_image_end_from(const ImageReader& reader, int64_t file_size, bool* is_native);
