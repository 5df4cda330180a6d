// A new module in front of an existing archive or self-extractor: the
// archive (from its main header to its end marker) is copied byte for byte
// behind another stub, so that a DOS self-extractor becomes a native one
// (or the other way round) with its later volumes untouched.
#pragma once

#include <cstdint>
#include <string>

// Copies the archive that begins at archive_start of input behind stub (""
// for none) into output, which may be input itself: the new file is written
// beside output under a temporary name and renamed over it when complete.
// An error text (beginning with "cannot write" for a failed output), or "".
std::string restub_file(const std::string& input, int64_t archive_start, const std::string& stub,
                        const std::string& output);

// Where the archive that begins at archive_start ends (after its end
// marker), walking its headers; -1 when they do not lead to an end marker.
int64_t archive_end(int fd, int64_t archive_start, int64_t file_size);
