// Huffman code lengths under a length limit, and canonical codes.
//
// The lengths of an unlimited minimum-redundancy code come from the
// in-place method of Moffat and Katajainen over the weights in ascending
// order, which needs no tree and no allocation. When that code is deeper
// than the limit, package-merge gives the optimal code within the limit
// instead; blocks need that rarely, so its cost does not matter.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pack/encoder_internal.h"

namespace {

// The used symbols in ascending order of frequency (ties by symbol, so the
// result does not depend on the sort), packed as frequency << 16 | symbol.
int sorted_symbols(const uint32_t* freq, int n, uint64_t* out) {
    int m = 0;
    for (int i = 0; i < n; ++i)
        if (freq[i]) out[m++] = static_cast<uint64_t>(freq[i]) << 16 | static_cast<uint64_t>(i);
    std::sort(out, out + m);
    return m;
}

// Code lengths of the m ascending weights in a[] (at least two), in place:
// a[i] becomes the length of the i-th weight. The sum of the weights must
// fit in 32 bits.
void minimum_redundancy(uint32_t* a, int m) {
    // First pass, left to right: pair the two smallest of the leaves and the
    // internal nodes made so far; each node keeps its weight until it is
    // used and then the index of its parent.
    a[0] += a[1];
    int root = 0;
    int leaf = 2;
    for (int next = 1; next < m - 1; ++next) {
        if (leaf >= m || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = static_cast<uint32_t>(next);
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= m || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = static_cast<uint32_t>(next);
        } else {
            a[next] += a[leaf++];
        }
    }
    // Second pass, right to left: the depth of every internal node.
    a[m - 2] = 0;
    for (int next = m - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
    // Third pass: the leaves take the depths that the internal nodes leave
    // free, the largest weights the smallest depths.
    int avail = 1, used = 0;
    uint32_t depth = 0;
    int r = m - 2, next = m - 1;
    while (avail > 0) {
        while (r >= 0 && a[r] == depth) {
            ++used;
            --r;
        }
        while (avail > used) {
            a[next--] = depth;
            --avail;
        }
        avail = 2 * used;
        ++depth;
        used = 0;
    }
}

// Optimal lengths within max_bits for the m sorted symbols (package-merge):
// depth[i] for the i-th smallest.
void package_merge(const uint64_t* sorted, int m, int max_bits, uint8_t* depth) {
    struct Item {
        uint64_t weight;
        int a, b;  // a leaf: a = its index, b = -1; a package: two items of the level below
    };
    auto weight_of = [&](int i) { return sorted[i] >> 16; };
    std::vector<std::vector<Item>> levels(static_cast<size_t>(max_bits));
    for (int i = 0; i < m; ++i) levels[0].push_back({weight_of(i), i, -1});
    for (int lv = 1; lv < max_bits; ++lv) {
        const std::vector<Item>& below = levels[static_cast<size_t>(lv - 1)];
        std::vector<Item>& list = levels[static_cast<size_t>(lv)];
        size_t li = 0, pi = 0, packages = below.size() / 2;
        while (li < static_cast<size_t>(m) || pi < packages) {
            uint64_t pw = pi < packages ? below[2 * pi].weight + below[2 * pi + 1].weight : UINT64_MAX;
            if (li < static_cast<size_t>(m) && weight_of(static_cast<int>(li)) <= pw) {
                list.push_back({weight_of(static_cast<int>(li)), static_cast<int>(li), -1});
                ++li;
            } else {
                list.push_back({pw, static_cast<int>(2 * pi), static_cast<int>(2 * pi + 1)});
                ++pi;
            }
        }
    }
    std::fill(depth, depth + m, 0);
    // Every leaf in the 2m - 2 cheapest items of the top level, counted
    // through the packages, adds one to its length.
    std::vector<std::pair<int, int>> work;  // level, item
    const std::vector<Item>& top = levels[static_cast<size_t>(max_bits - 1)];
    for (size_t i = 0; i < 2 * static_cast<size_t>(m) - 2 && i < top.size(); ++i)
        work.push_back({max_bits - 1, static_cast<int>(i)});
    while (!work.empty()) {
        auto [lv, idx] = work.back();
        work.pop_back();
        const Item& it = levels[static_cast<size_t>(lv)][static_cast<size_t>(idx)];
        if (it.b < 0) {
            ++depth[it.a];
        } else {
            work.push_back({lv - 1, it.a});
            work.push_back({lv - 1, it.b});
        }
    }
}

}  // namespace

void limited_code_lengths(const uint32_t* freq, int n, int max_bits, uint8_t* lengths) {
    std::memset(lengths, 0, static_cast<size_t>(n));
    // The alphabets of the stream have at most 510 symbols; the buffers stay
    // on the stack for them.
    constexpr int local = 512;
    uint64_t sorted_local[local];
    uint32_t weights_local[local];
    std::vector<uint64_t> sorted_heap;
    std::vector<uint32_t> weights_heap;
    uint64_t* sorted = sorted_local;
    uint32_t* a = weights_local;
    if (n > local) {
        sorted_heap.resize(static_cast<size_t>(n));
        weights_heap.resize(static_cast<size_t>(n));
        sorted = sorted_heap.data();
        a = weights_heap.data();
    }
    int m = sorted_symbols(freq, n, sorted);
    if (m == 0) return;
    if (m == 1) {
        lengths[sorted[0] & 0xFFFF] = 1;
        return;
    }
    uint64_t total = 0;
    for (int i = 0; i < m; ++i) total += sorted[i] >> 16;
    if (total < (1ull << 31)) {
        for (int i = 0; i < m; ++i) a[i] = static_cast<uint32_t>(sorted[i] >> 16);
        minimum_redundancy(a, m);
        if (a[0] <= static_cast<uint32_t>(max_bits)) {  // a[0] is the deepest
            for (int i = 0; i < m; ++i) lengths[sorted[i] & 0xFFFF] = static_cast<uint8_t>(a[i]);
            return;
        }
    }
    std::vector<uint8_t> depth(static_cast<size_t>(m));
    package_merge(sorted, m, max_bits, depth.data());
    for (int i = 0; i < m; ++i) lengths[sorted[i] & 0xFFFF] = depth[i];
}

void assign_codes(const uint8_t* lengths, int n, uint16_t* codes) {
    unsigned count[max_code_bits + 1] = {};
    for (int i = 0; i < n; ++i) ++count[lengths[i]];
    count[0] = 0;
    unsigned next[max_code_bits + 2] = {};
    unsigned code = 0;
    for (int len = 1; len <= max_code_bits; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    for (int i = 0; i < n; ++i) codes[i] = lengths[i] ? static_cast<uint16_t>(next[lengths[i]]++) : 0;
}
