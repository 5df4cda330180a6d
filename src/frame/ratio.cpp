#include "frame/ratio.h"

namespace {

// The value as a 32-bit signed number, wrapped as 32-bit arithmetic wraps.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

unsigned ratio_permille(int32_t part, int32_t whole) {
    for (int i = 0; i < 3; ++i) {
        if (part > 214748364)  // part * 10 would pass 2^31 - 1
            whole /= 10;
        else
            part = wrap32(static_cast<int64_t>(part) * 10);
    }
    if (static_cast<int64_t>(part) + (whole >> 1) > 2147483647) {
        part >>= 1;
        whole >>= 1;
    }
    if (whole == 0) return 0;
    int64_t q = static_cast<int64_t>(wrap32(static_cast<int64_t>(part) + (whole >> 1))) / whole;
    return static_cast<uint16_t>(static_cast<uint64_t>(q));
}
