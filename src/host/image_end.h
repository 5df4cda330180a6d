// The end of an executable's load image, read from its headers: the part of
// host_load_image_end that every host shares. The host reads the file.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads count bytes at offset of the file into out; false when it cannot.
using ImageReader = bool (*)(void* context, uint64_t offset, unsigned char* out, int count);

// The end of the image whose first bytes (size of them) are in memory, of a
// file of file_size bytes; -1 when the format is not recognised. Sets
// is_native for a native (ELF or PE) image.
int64_t load_image_end_of(const unsigned char* bytes, size_t size, int64_t file_size, bool* is_native);
// The same with every field read from the file through read_at.
int64_t load_image_end_with(ImageReader read_at, void* context, int64_t file_size, bool* is_native);
