// The CRC register is a polynomial over GF(2); feeding one zero bit is a
// linear map, a 32x32 bit matrix. Feeding length_b zero bytes to crc_a is
// that matrix raised to 8 * length_b, built by repeated squaring; the CRC of
// A then B is that result XOR crc_b (the initial and final XORs cancel).
#include "format/crc32_combine.h"

namespace {

uint32_t matrix_times(const uint32_t* matrix, uint32_t vector) {
    uint32_t sum = 0;
    for (; vector; vector >>= 1, ++matrix)
        if (vector & 1) sum ^= *matrix;
    return sum;
}

void matrix_square(uint32_t* square, const uint32_t* matrix) {
    for (int n = 0; n < 32; ++n) square[n] = matrix_times(matrix, matrix[n]);
}

}  // namespace

uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
    if (length_b == 0) return crc_a;
    uint32_t even[32], odd[32];
    odd[0] = 0xEDB88320u;  // one zero bit: the reflected polynomial
    for (int n = 1; n < 32; ++n) odd[n] = 1u << (n - 1);
    matrix_square(even, odd);  // two zero bits
    matrix_square(odd, even);  // four zero bits
    // Each round squares once more (8, 16, 32 ... bits) and applies the
    // operator for each set bit of the byte count.
    for (;;) {
        matrix_square(even, odd);
        if (length_b & 1) crc_a = matrix_times(even, crc_a);
        length_b >>= 1;
        if (!length_b) break;
        matrix_square(odd, even);
        if (length_b & 1) crc_a = matrix_times(odd, crc_a);
        length_b >>= 1;
        if (!length_b) break;
    }
    return crc_a ^ crc_b;
}
