// Messages are formatted by the run itself for the conversions its messages
// use; every width, flag and value must come out as the C library's printf
// would write it, and other conversions still go through the C library.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "frame/output.h"

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <class... Args>
void expect_as_printf(const char* format, Args... args) {
    char expected[1024];
    int n = std::snprintf(expected, sizeof expected, format, args...);
    ASSERT_GE(n, 0);
    ASSERT_LT(static_cast<size_t>(n), sizeof expected);
    EXPECT_EQ(format_text(format, args...), std::string(expected, static_cast<size_t>(n))) << format;
}
#pragma GCC diagnostic pop

TEST(MessageFormat, TextConversionsAsPrintf) {
    expect_as_printf("Testing %s", "P01289                   ");
    expect_as_printf("%s is same or newer, ", "");
    expect_as_printf("[%-12s|%-8s|%4s]", "NAME.TXT", "LONGER THAN EIGHT", "ab");
    expect_as_printf("%c%c%3c%-3c|", 'Y', 'n', 'x', 'z');
    expect_as_printf("100%% and %%s stay; %s", "x");
    expect_as_printf("%s", std::string(300, 'w').c_str());  // beyond the stack buffer
    expect_as_printf("%s%s%s", std::string(200, 'a').c_str(), std::string(200, 'b').c_str(), "c");
    expect_as_printf("no conversion at all");
    expect_as_printf("[%400s][%-330c]", "wide", 'q');  // padding beyond the stack buffer
}

TEST(MessageFormat, NumberConversionsAsPrintf) {
    const int ints[] = {0, 1, -1, 7, 42, -42, 99, 100, 999, 1000, -1000, 65535, INT_MAX, INT_MIN};
    for (int v : ints) {
        expect_as_printf("%d|%4d|%-4d|%03d|%5d|%2d", v, v, v, v, v, v);
        expect_as_printf("%4d%%\b\b\b\b\b", v);
    }
    const long longs[] = {0, -5, 2147483647L, -2147483647L - 1, LONG_MAX, LONG_MIN, 123456789L};
    for (long v : longs) expect_as_printf("%ld|%10ld|%-10ld|%6ld|%010ld", v, v, v, v, v);
    const unsigned unsigneds[] = {0u, 5u, 999u, 1000u, UINT_MAX};
    for (unsigned v : unsigneds) expect_as_printf("%u.%03u %5u", v, v % 1000, v);
    const unsigned long ulongs[] = {0ul, 65535ul, 2147483647ul, ULONG_MAX};
    for (unsigned long v : ulongs) expect_as_printf("%lu|%6lu|%-6lu", v, v, v);
    expect_as_printf("%0300d|%-310ld", -17, 99L);
}

TEST(MessageFormat, OtherConversionsGoThroughTheCLibrary) {
    expect_as_printf("%08lX", 0xDEADBEEFul);
    expect_as_printf("%5.2f%%", 12.345);
    expect_as_printf("%+d %x %.3s", 5, 255, "abcdef");
    expect_as_printf("%-05d|", 3);
}

}  // namespace
