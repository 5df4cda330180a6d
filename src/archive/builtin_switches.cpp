// The built-in switch line: an archive comment that begins with "))" carries
// switches (and names) that act as if typed on an empty command line.
#include <cstring>

#include "archive/driver.h"
#include "cmdline/switches.h"

namespace {

// The words of the line; they stay valid for the whole run.
constexpr int builtin_line_limit = 80;
char builtin_switches[builtin_line_limit + 1];

}  // namespace

int apply_builtin_switches(const char* comment) {
    if (comment[0] != ')' || comment[1] != ')') return 0;
    const char* line = comment + 2;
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
