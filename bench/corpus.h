// The benchmark corpora: text (the headers below /usr/include, concatenated)
// and binaries (the files of /usr/bin, concatenated), 8 MB each, and zlib's
// output of them for the peers.
#pragma once

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// 0 text, 1 binaries; gathered once per run.
const Bytes& corpus(int which);
const char* corpus_name(int which);
Bytes zlib_compress(const Bytes& data, int level);
