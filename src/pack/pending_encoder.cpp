// Placeholder until the encoder lands.
#include <cstdlib>
#include "pack/encoder.h"

std::vector<uint8_t> encode_method(const uint8_t*, size_t, int) { std::abort(); }
void garble_data(uint8_t*, size_t, uint8_t, const char*) { std::abort(); }
