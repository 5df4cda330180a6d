// Multi-volume sets: the first volume the self-extractor (or a plain
// archive), later volumes named after it, files split across volumes.
#pragma once

#include <string>
#include <vector>

#include "pack/packer.h"

// Writes the set; returns an error text or "".
std::string pack_volumes(const PackOptions& options, const std::vector<PackEntry>& entries);
