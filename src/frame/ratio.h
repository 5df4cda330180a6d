// The compression ratio that the listing, the totals and the progress
// indicator print.
#pragma once

#include <cstdint>

// part / whole in thousandths, rounded, computed in 32-bit signed steps so
// that large sizes lose precision the same way on every host.
unsigned ratio_permille(int32_t part, int32_t whole);
