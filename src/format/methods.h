// The methods of the format: the one table of which methods exist. Method 0
// stores the data as it is; methods 1 to 3 are the one compressed stream
// (format.h: window and alphabets), decoded alike, and differ only in how
// hard the packer looks for matches. Any other number in a header is a
// method this reader refuses.
#pragma once

#include <cstddef>

enum class Method : int {
    stored = 0,
    best = 1,     // optimal parsing
    normal = 2,   // lazy matching
    fastest = 3,  // greedy matching
};

struct MethodInfo {
    Method method;
    bool compressed;   // the LZ77 and Huffman stream
    const char* name;  // as the packer's help names it
};

constexpr MethodInfo methods[] = {
    {Method::stored, false, "stored"},
    {Method::best, true, "best compression"},
    {Method::normal, true, "normal"},
    {Method::fastest, true, "fastest"},
};
constexpr int method_count = static_cast<int>(sizeof methods / sizeof methods[0]);

// The table is in method order, numbered from 0.
constexpr bool methods_in_order() {
    for (int i = 0; i < method_count; ++i)
        if (static_cast<int>(methods[i].method) != i) return false;
    return true;
}
static_assert(methods_in_order(), "the method table lists the methods by number, from 0");

constexpr int method_number(Method m) { return static_cast<int>(m); }

// Whether a header's method number is one of the table.
constexpr bool method_known(int number) { return number >= 0 && number < method_count; }

// Whether it is a method of the compressed stream.
constexpr bool method_compressed(int number) { return method_known(number) && methods[number].compressed; }

// The method of a known number.
constexpr Method method_of(int number) { return methods[number].method; }
