// The end of the module's own load image, where the search for the archive
// starts.
//
// MZ (DOS): bytes 2..3 hold the bytes used in the last 512-byte page, bytes
// 4..5 the page count; the image ends at (pages - 1) * 512 + last-page bytes,
// taken as they stand. A PE image also starts with "MZ"; its offset 0x3C
// points at "PE\0\0", and the image ends with the furthest section data.
// ELF: the image ends with the furthest of the program segments, the section
// contents and the section header table.
#include "host/image_end.h"

#include <algorithm>

namespace {

uint64_t get(const unsigned char* p, int n, bool little) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        int k = little ? n - 1 - i : i;
        v = (v << 8) | p[k];
    }
    return v;
}

// Bounds-checked field reader over bytes in memory or, for a file, over
// reads of the aligned block that holds the field (the tables of an
// executable may lie anywhere, but each lies in one place: a few reads for
// all the fields).
struct View {
    static constexpr uint64_t block_size = 4096;
    const unsigned char* bytes;
    size_t size;
    ImageReader read_at = nullptr;
    void* reader_context = nullptr;
    bool little = true;
    bool ok = true;
    unsigned char block[block_size] = {};
    uint64_t block_start = 0;
    uint64_t block_length = 0;  // 0: nothing read yet
    uint64_t at(uint64_t offset, int n) {
        if (offset > size || size - offset < static_cast<uint64_t>(n)) {
            ok = false;
            return 0;
        }
        if (!read_at) return get(bytes + offset, n, little);
        if (offset < block_start || offset + static_cast<uint64_t>(n) > block_start + block_length) {
            // The field's block, cut at the end of the file; a field that
            // straddles two blocks is read on its own.
            uint64_t start = offset - offset % block_size;
            if (offset + static_cast<uint64_t>(n) > start + block_size) start = offset;
            uint64_t length = std::min<uint64_t>(block_size, size - start);
            if (!read_at(reader_context, start, block, static_cast<int>(length))) {
                block_length = 0;
                ok = false;
                return 0;
            }
            block_start = start;
            block_length = length;
        }
        return get(block + (offset - block_start), n, little);
    }
};

int64_t image_end(View& v, int64_t file_size, bool* is_native);

int64_t elf_end(View& v, int64_t file_size) {
    bool is64 = v.at(4, 1) == 2;
    v.little = v.at(5, 1) != 2;
    uint64_t phoff = is64 ? v.at(0x20, 8) : v.at(0x1C, 4);
    uint64_t shoff = is64 ? v.at(0x28, 8) : v.at(0x20, 4);
    uint64_t phentsize = v.at(is64 ? 0x36 : 0x2A, 2);
    uint64_t phnum = v.at(is64 ? 0x38 : 0x2C, 2);
    uint64_t shentsize = v.at(is64 ? 0x3A : 0x2E, 2);
    uint64_t shnum = v.at(is64 ? 0x3C : 0x30, 2);
    if (!v.ok) return -1;
    uint64_t end = std::max<uint64_t>(phoff + phnum * phentsize, shoff + shnum * shentsize);
    for (uint64_t i = 0; i < phnum; ++i) {
        uint64_t e = phoff + i * phentsize;
        uint64_t off = is64 ? v.at(e + 8, 8) : v.at(e + 4, 4);
        uint64_t filesz = is64 ? v.at(e + 32, 8) : v.at(e + 16, 4);
        end = std::max(end, off + filesz);
    }
    for (uint64_t i = 0; i < shnum; ++i) {
        uint64_t e = shoff + i * shentsize;
        uint64_t type = v.at(e + 4, 4);
        if (type == 8) continue;  // SHT_NOBITS takes no room in the file
        uint64_t off = is64 ? v.at(e + 0x18, 8) : v.at(e + 0x10, 4);
        uint64_t size = is64 ? v.at(e + 0x20, 8) : v.at(e + 0x14, 4);
        end = std::max(end, off + size);
    }
    if (!v.ok) return -1;
    return static_cast<int64_t>(std::min<uint64_t>(end, static_cast<uint64_t>(file_size)));
}

// PE: after the section data a linker may leave the COFF symbol table
// (header offset 12: its file offset, 16: the count of 18-byte symbols),
// followed by a string table whose first 4 bytes give its length; and a
// signed image ends with its certificates (data directory 4, whose address
// is a file offset, at a multiple of 8) when they follow its sections.
int64_t pe_end(View& v, uint64_t pe, int64_t file_size) {
    uint64_t sections = v.at(pe + 6, 2);
    uint64_t optional_size = v.at(pe + 20, 2);
    uint64_t table = pe + 24 + optional_size;
    uint64_t end = table + sections * 40;
    for (uint64_t i = 0; i < sections; ++i) {
        uint64_t e = table + i * 40;
        end = std::max(end, v.at(e + 20, 4) + v.at(e + 16, 4));
    }
    if (!v.ok) return -1;
    uint64_t symbols = v.at(pe + 12, 4);
    uint64_t symbol_count = v.at(pe + 16, 4);
    if (v.ok && symbols != 0) {
        uint64_t strings = symbols + symbol_count * 18;
        uint64_t strings_size = v.at(strings, 4);
        end = std::max(end, strings + (v.ok ? std::max<uint64_t>(strings_size, 4) : 0));
    }
    v.ok = true;
    uint64_t magic = v.at(pe + 24, 2);
    uint64_t directories = pe + 24 + (magic == 0x20B ? 112 : 96);
    if (v.ok && optional_size >= directories - (pe + 24) + 5 * 8) {
        uint64_t certificates = v.at(directories + 4 * 8, 4);
        uint64_t certificates_size = v.at(directories + 4 * 8 + 4, 4);
        // Certificates that follow the image (after its padding to 8
        // bytes) belong to it: the module was signed before the archive was
        // put behind it. A signature added to the finished self-extractor
        // stands behind the archive, which then lies between the sections
        // and the certificates: the image ends with its sections.
        if (v.ok && certificates != 0 && certificates <= (end + 7) / 8 * 8)
            end = std::max(end, certificates + certificates_size);
    }
    v.ok = true;
    return static_cast<int64_t>(std::min<uint64_t>(end, static_cast<uint64_t>(file_size)));
}

int64_t image_end(View& v, int64_t file_size, bool* is_native) {
    *is_native = false;
    uint64_t magic = v.at(0, 4);
    if (!v.ok) return -1;
    if (magic == 0x464C457F) {  // 7F 'E' 'L' 'F'
        *is_native = true;
        return elf_end(v, file_size);
    }
    if ((magic & 0xFFFF) == 0x5A4D) {  // 'M' 'Z'
        uint64_t pe = v.at(0x3C, 4);
        if (v.ok && v.at(pe, 4) == 0x00004550) {  // 'P' 'E' 0 0
            *is_native = true;
            return pe_end(v, pe, file_size);
        }
        v.ok = true;
        int64_t last = static_cast<int64_t>(v.at(2, 2));
        int64_t pages = static_cast<int64_t>(v.at(4, 2));
        return v.ok ? (pages - 1) * 512 + last : -1;
    }
    return -1;
}

}  // namespace

int64_t load_image_end_of(const unsigned char* bytes, size_t size, int64_t file_size,
                          bool* is_native) {
    View v{bytes, size};
    return image_end(v, file_size, is_native);
}

int64_t load_image_end_with(ImageReader read_at, void* context, int64_t file_size, bool* is_native) {
    View v{nullptr, static_cast<size_t>(file_size < 0 ? 0 : file_size), read_at, context};
    return image_end(v, file_size, is_native);
}
