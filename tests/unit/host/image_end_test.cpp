// The end of the module's own load image: the MZ formula, PE and ELF images.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/image_end.h"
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

void put(std::vector<unsigned char>& image, size_t at, uint64_t value, int n) {
    for (int i = 0; i < n; ++i) image[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

bool read_from_memory(void* context, uint64_t offset, unsigned char* out, int count) {
    auto* image = static_cast<const std::vector<unsigned char>*>(context);
    if (offset + static_cast<uint64_t>(count) > image->size()) return false;
    std::memcpy(out, image->data() + offset, static_cast<size_t>(count));
    return true;
}

TEST(LoadImage, FileReadsFindTheSameEndAsMemory) {
    // A 64-bit ELF whose tables lie across the 4096-byte blocks the file
    // reader takes, with fields that straddle two blocks: the furthest
    // segment (at 9000, 2500 bytes) ends the image; a NOBITS section that
    // would reach further takes no room in the file.
    std::vector<unsigned char> image(20000, 0);
    const unsigned char ident[6] = {0x7F, 'E', 'L', 'F', 2, 1};
    std::memcpy(image.data(), ident, sizeof ident);
    const uint64_t phoff = 4070, shoff = 8150;
    put(image, 0x20, phoff, 8);
    put(image, 0x28, shoff, 8);
    put(image, 0x36, 56, 2);
    put(image, 0x38, 2, 2);
    put(image, 0x3A, 64, 2);
    put(image, 0x3C, 3, 2);
    const uint64_t segments[2][2] = {{0, 4000}, {9000, 2500}};
    for (int i = 0; i < 2; ++i) {
        put(image, phoff + 56 * i + 8, segments[i][0], 8);
        put(image, phoff + 56 * i + 32, segments[i][1], 8);
    }
    const uint64_t sections[3][3] = {{1, 100, 50}, {8, 12000, 6000}, {3, 8000, 100}};
    for (int i = 0; i < 3; ++i) {
        put(image, shoff + 64 * i + 4, sections[i][0], 4);
        put(image, shoff + 64 * i + 0x18, sections[i][1], 8);
        put(image, shoff + 64 * i + 0x20, sections[i][2], 8);
    }
    bool native = false;
    EXPECT_EQ(load_image_end_of(image.data(), image.size(), 20000, &native), 11500);
    native = false;
    EXPECT_EQ(load_image_end_with(read_from_memory, &image, 20000, &native), 11500);
    EXPECT_TRUE(native);
    // Cut the file inside its section table: its end is out of reach for both.
    image.resize(8200);
    EXPECT_EQ(load_image_end_of(image.data(), image.size(), 8200, &native), -1);
    EXPECT_EQ(load_image_end_with(read_from_memory, &image, 8200, &native), -1);
}

TEST(LoadImage, PeCertificatesBelongToTheImageOnlyWhereTheyFollowIt) {
    // A PE32+ image with one section at 512 (its data ends at the given
    // end) and a certificate table in data directory 4. A module signed
    // before packing ends with its certificates; a self-extractor signed
    // after packing has its archive between the sections and the
    // certificates, and its image ends with the sections.
    struct Case {
        const char* title;
        uint64_t sections_end, certificates, certificates_size, expected;
    } cases[] = {
        {"unsigned", 1536, 0, 0, 1536},
        {"signed module", 1536, 1536, 700, 2236},
        {"signed module, padded to 8", 1533, 1536, 700, 2236},
        {"signed after packing", 1536, 9000, 700, 1536},
        {"signed after packing, odd end", 1533, 1544, 700, 1533},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<unsigned char> image(12000, 0);
        const uint64_t pe = 64, optional_size = 240;
        image[0] = 'M';
        image[1] = 'Z';
        put(image, 0x3C, pe, 4);
        put(image, pe, 0x00004550, 4);
        put(image, pe + 6, 1, 2);
        put(image, pe + 20, optional_size, 2);
        put(image, pe + 24, 0x20B, 2);
        const uint64_t directories = pe + 24 + 112;
        put(image, directories + 4 * 8, c.certificates, 4);
        put(image, directories + 4 * 8 + 4, c.certificates_size, 4);
        const uint64_t section = pe + 24 + optional_size;
        put(image, section + 16, c.sections_end - 512, 4);
        put(image, section + 20, 512, 4);
        bool native = false;
        EXPECT_EQ(load_image_end_of(image.data(), image.size(), 12000, &native), static_cast<int64_t>(c.expected));
        EXPECT_TRUE(native);
    }
}

}  // namespace
