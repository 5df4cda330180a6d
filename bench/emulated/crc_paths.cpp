// One CRC-32 update over a buffer, for counting the instructions of each
// path under an emulator (bench/crc_paths.py), where time means little.
//   crc_paths --kinds            the kinds this processor runs, one a line
//   crc_paths KIND BYTES PASSES  PASSES updates of KIND over BYTES bytes
// The buffer is filled before the first pass, so the instructions of PASSES
// 3 less those of PASSES 1 are two updates and nothing else.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/crc32.h"
#include "format/crc32_fold.h"

int main(int argc, char** argv) {
    crc32_make_table();
    if (argc == 2 && std::strcmp(argv[1], "--kinds") == 0) {
        for (Crc32Kind kind : crc32_kinds)
            if (crc32_kind_runs(kind)) std::printf("%s\n", crc32_kind_name(kind));
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: crc_paths --kinds | KIND BYTES PASSES\n");
        return 2;
    }
    Crc32Update update = nullptr;
    for (Crc32Kind kind : crc32_kinds)
        if (std::strcmp(argv[1], crc32_kind_name(kind)) == 0 && crc32_kind_runs(kind)) update = crc32_update_of(kind);
    if (!update) {
        std::fprintf(stderr, "crc_paths: no kind %s here\n", argv[1]);
        return 2;
    }
    std::vector<uint8_t> data(std::strtoul(argv[2], nullptr, 10));
    uint32_t seed = 1;
    for (uint8_t& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    uint32_t reg = crc32_start_register;
    for (long pass = std::strtol(argv[3], nullptr, 10); pass > 0; --pass) reg = update(reg, data.data(), data.size());
    std::fprintf(stderr, "%08x\n", reg);
    return 0;
}
