// The end of the module's own load image: the MZ formula, PE and ELF images.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host/host.h"
#include "support/harness.h"

namespace {

TEST(LoadImage, MzFormulaAndNativeImages) {
    // MZ: 3 pages with 100 bytes in the last one end at 2 * 512 + 100.
    unsigned char mz[64] = {'M', 'Z', 100, 0, 3, 0};
    bool native = true;
    EXPECT_EQ(load_image_end_of(mz, sizeof mz, 5000, &native), 1124);
    EXPECT_FALSE(native);
    // A last-page count of 0 is taken as it stands.
    unsigned char mz0[64] = {'M', 'Z', 0, 0, 2, 0};
    EXPECT_EQ(load_image_end_of(mz0, sizeof mz0, 5000, &native), 512);

    // The module itself: an ELF image whose end is the size of the file as
    // built, and which stays the same when an archive is appended.
    TempDir dir;
    std::string sfx = write_sfx(dir.file("GAME.EXE"), tiny_archive);
    std::ifstream in(DOZADAV_EXE, std::ios::binary | std::ios::ate);
    int64_t module_size = in.tellg();
    EXPECT_EQ(host_load_image_end(DOZADAV_EXE, &native), module_size);
    EXPECT_TRUE(native);
    EXPECT_EQ(host_load_image_end(sfx, &native), module_size);

    unsigned char junk[16] = {'#', '!'};
    EXPECT_EQ(load_image_end_of(junk, sizeof junk, 16, &native), -1);
    // Truncated ELF headers are not read past their end.
    unsigned char elf[20] = {0x7F, 'E', 'L', 'F', 2, 1};
    EXPECT_EQ(load_image_end_of(elf, sizeof elf, 20, &native), -1);
}

}  // namespace
