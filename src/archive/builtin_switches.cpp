// The built-in switch line: an archive comment that begins with "))" carries
// switches (and names) that act as if typed on an empty command line.
#include "archive/builtin_switches.h"

#include <cstring>

#include "cmdline/switches.h"

namespace {

constexpr int builtin_line_limit = 80;

}  // namespace

int apply_builtin_switches(const char* comment) {
    if (comment[0] != ')' || comment[1] != ')') return 0;
    const char* line = comment + 2;
    // The line split into its words in place; the command line copies what
    // it keeps of each.
    char builtin_switches[builtin_line_limit + 1];
    int length = 0;
    while (length < builtin_line_limit && line[length] != 0 && line[length] != '\n') {
        builtin_switches[length] = line[length] == ' ' ? 0 : line[length];
        ++length;
    }
    builtin_switches[length] = 0;
    for (int i = 0; i < length;) {
        if (builtin_switches[i] == 0) {
            ++i;
            continue;
        }
        const char* word = builtin_switches + i;
        classify_argument(word);
        i += static_cast<int>(std::strlen(word));
    }
    int shown_from = 2 + length;
    if (comment[shown_from] == '\n') ++shown_from;
    return shown_from;
}
