#include "frame/output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/host.h"

std::string format_text_v(const char* format, va_list args) {
    char small[256];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<size_t>(n));
}

void msg_printf(const char* format, ...) {
    // A fixed text (most of the per-entry words) goes out as it is.
    if (!std::strchr(format, '%')) {
        host_console_write(format, std::strlen(format));
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text = format_text_v(format, args);
    va_end(args);
    host_console_write(text.data(), text.size());
}

void msg_write(std::string_view text) { host_console_write(text.data(), text.size()); }

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text_v(format, args);
    va_end(args);
    return text;
}

namespace {

bool is_continuation_byte(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// The length of the well-formed UTF-8 sequence at p (lead byte and
// continuation bytes), or 0 when none starts there.
size_t utf8_length(std::string_view text, size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if (!is_continuation_byte(static_cast<unsigned char>(text[at + k]))) return 0;
    return length;
}

}  // namespace

void mask_shown(std::string& text) {
    // Printable ASCII, the usual name, is shown as it is.
    bool plain = true;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F) {
            plain = false;
            break;
        }
    }
    if (plain) return;
    // Each position is read before it is masked, and a masked sequence is
    // passed over whole: the text can be masked where it stands.
    std::string_view name(text);
    for (size_t i = 0; i < name.size();) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (size_t length = utf8_length(name, i)) {
            bool c1 = c == 0xC2 && static_cast<unsigned char>(name[i + 1]) <= 0x9F;
            if (c1) text[i] = text[i + 1] = '?';
            i += length;
            continue;
        }
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) text[i] = '?';
        ++i;
    }
}

std::string shown_name(std::string_view name) {
    std::string shown(name);
    mask_shown(shown);
    return shown;
}
