// Internals of the encoder, open to the tests.
#pragma once

#include <cstdint>

// Optimal code lengths of at most max_bits bits (package-merge) for the
// symbols whose frequency is not zero; unused symbols get 0. With a single
// used symbol its length is 1.
void limited_code_lengths(const uint32_t* freq, int n, int max_bits, uint8_t* lengths);
