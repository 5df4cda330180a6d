// obzpack's look inside an archive: the module's own layers, run in this
// process on a file instead of the module's own image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class InspectMode { none, list, test, restub };

// Runs the module's command (-v or -t) with the further module arguments on
// file, a plain archive or any self-extractor; the module's output and exit
// code are obzpack's. Never returns.
[[noreturn]] void inspect_with_module(const std::string& file, const std::string& command,
                                      const std::vector<std::string>& arguments);

// Where the archive of file begins, found as the module finds its own (from
// the end of the load image, the header search); -1 when there is none.
int64_t find_archive_start(const std::string& file);

// Puts another stub in front of the archive of file (see pack/restub.h),
// found by find_archive_start. An error text, or "".
std::string restub_file(const std::string& file, const std::string& stub, const std::string& output);
