// Linked into the static module only. The module itself never scans text
// with a format; the one caller of sscanf in a static executable is the C
// library's time-zone code, which reads the offsets and the rules of a TZ
// string with "%hu%n:%hu%n:%hu%n" and "M%hu.%hu.%hu%n". The C library's
// scanf brings its whole engine along (about 100 KB with the floating-point
// and wide-character conversions it can do), so this stand-in, found first
// by the linker, does what those formats need:
//   - a character other than '%' or white space matches itself;
//   - white space matches any amount of white space, none included;
//   - %u, %hu and %d read optional white space, an optional sign and at
//     least one decimal digit, as strtoul and strtol read them;
//   - %n stores the characters read so far;
//   - %% matches '%'.
// Any other conversion ends the scan as a mismatch would. The result is
// the number of values stored, or EOF when the text ends before the first.
#include <cstdarg>
#include <cstdio>

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" int __isoc99_sscanf(const char* text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const char* in = text;
    int stored = 0;
    bool ended = false;  // the text ran out at a conversion
    for (const char* f = format; *f;) {
        if (is_space(*f)) {
            while (is_space(*f)) ++f;
            while (is_space(*in)) ++in;
            continue;
        }
        if (*f != '%' || f[1] == '%') {
            if (*f == '%') ++f;
            if (*in != *f) {
                ended = *in == '\0';
                break;
            }
            ++in;
            ++f;
            continue;
        }
        ++f;
        bool is_short = *f == 'h';
        if (is_short) ++f;
        char conversion = *f++;
        if (conversion == 'n') {
            int count = static_cast<int>(in - text);
            if (is_short) *va_arg(args, short*) = static_cast<short>(count);
            else *va_arg(args, int*) = count;
            continue;
        }
        if (conversion != 'u' && conversion != 'd') break;
        while (is_space(*in)) ++in;
        const char* start = in;
        bool negative = *in == '-';
        if (*in == '-' || *in == '+') ++in;
        if (!is_digit(*in)) {
            ended = *start == '\0';
            break;
        }
        unsigned long value = 0;
        while (is_digit(*in)) value = value * 10 + static_cast<unsigned long>(*in++ - '0');
        if (negative) value = 0 - value;
        if (conversion == 'u') {
            if (is_short) *va_arg(args, unsigned short*) = static_cast<unsigned short>(value);
            else *va_arg(args, unsigned*) = static_cast<unsigned>(value);
        } else {
            if (is_short) *va_arg(args, short*) = static_cast<short>(value);
            else *va_arg(args, int*) = static_cast<int>(value);
        }
        ++stored;
    }
    va_end(args);
    return stored == 0 && ended ? EOF : stored;
}
