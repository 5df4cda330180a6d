#include "format/crc32.h"

#include <cstring>

#include "format/bits.h"
#include "format/crc32_fold.h"

namespace {

// The byte table and the one run-wide register.
struct Crc32 {
    uint32_t table[256];
    uint32_t reg;
};
Crc32 run_crc32;

// Slicing-by-8 tables, derived from the byte table. The entry check feeds
// every decoded byte through the register, so long runs go to the folding
// update when the processor has carry-less multiplication.
uint32_t slice[8][256];
bool slice_ready = false;
Crc32Update update = crc32_slicing;

void make_slices() {
    for (int i = 0; i < 256; ++i) slice[0][i] = run_crc32.table[i];
    // slice[t][i] is the effect of byte i followed by t zero bytes, so each table comes from the
    // one before.
    for (int t = 1; t < 8; ++t)
        for (int i = 0; i < 256; ++i)
            slice[t][i] = (slice[t - 1][i] >> 8) ^ slice[0][slice[t - 1][i] & 0xFF];
    update = crc32_update_of(crc32_best_kind());
    slice_ready = true;
}

}  // namespace

uint32_t crc32_slicing(uint32_t reg, const uint8_t* p, size_t n) {
    while (n >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= reg;  // little-endian hosts; the byte order of the loads matters
        // The earliest byte has seven more after it in the block and takes slice[7]; the last
        // takes slice[0].
        reg = slice[7][lo & 0xFF] ^ slice[6][(lo >> 8) & 0xFF] ^ slice[5][(lo >> 16) & 0xFF] ^
              slice[4][lo >> 24] ^ slice[3][hi & 0xFF] ^ slice[2][(hi >> 8) & 0xFF] ^
              slice[1][(hi >> 16) & 0xFF] ^ slice[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) reg = slice[0][(reg ^ *p++) & 0xFF] ^ (reg >> 8);
    return reg;
}

static_assert(little_endian_host, "slicing CRC assumes little-endian loads");

void crc32_make_table() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        // One step per index bit: 0x80 reaches 1 after seven shifts, and the eighth step makes
        // table[0x80] 0xEDB88320.
        for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        run_crc32.table[i] = r;
    }
    make_slices();
}

void crc32_reset() { run_crc32.reg = 0xFFFFFFFFu; }

void crc32_update(const void* bytes, size_t count) {
    if (!slice_ready) crc32_make_table();
    run_crc32.reg = update(run_crc32.reg, static_cast<const uint8_t*>(bytes), count);
}

void crc32_update_text(const char* text) { crc32_update(text, std::strlen(text)); }

uint32_t crc32_value() { return run_crc32.reg ^ 0xFFFFFFFFu; }

uint32_t crc32_register() { return run_crc32.reg; }

uint32_t crc32_continue(uint32_t reg, const void* bytes, size_t count) {
    if (!slice_ready) crc32_make_table();
    return update(reg, static_cast<const uint8_t*>(bytes), count);
}

void crc32_set_register(uint32_t reg) { run_crc32.reg = reg; }

uint32_t crc32_of(const void* bytes, size_t count) {
    if (!slice_ready) crc32_make_table();
    return update(0xFFFFFFFFu, static_cast<const uint8_t*>(bytes), count) ^ 0xFFFFFFFFu;
}
