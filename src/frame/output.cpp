#include "frame/output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/host.h"

namespace {

// Text that grows on the stack up to its size, on the heap beyond.
class MessageText {
public:
    void append(const char* bytes, size_t n) {
        if (used_ + n <= sizeof small_) {
            std::memcpy(small_ + used_, bytes, n);
            used_ += n;
            return;
        }
        spill(n);
        spill_.append(bytes, n);
    }
    void put(char c) {
        if (used_ < sizeof small_) small_[used_++] = c;
        else append(&c, 1);
    }
    void fill(char c, size_t n) {
        if (used_ + n <= sizeof small_) {
            std::memset(small_ + used_, c, n);
            used_ += n;
            return;
        }
        spill(n);
        spill_.append(n, c);
    }
    std::string_view view() const { return spilt_ ? std::string_view(spill_) : std::string_view(small_, used_); }

private:
    // From here on the text lives in spill_ (and used_ stays past the end of
    // small_, so that every later piece goes there too).
    void spill(size_t more) {
        if (!spilt_) {
            spill_.reserve(used_ + more + 64);
            spill_.assign(small_, used_);
            spilt_ = true;
            used_ = sizeof small_ + 1;
        }
    }
    char small_[320];
    size_t used_ = 0;
    bool spilt_ = false;
    std::string spill_;
};

// The conversions of the run's own messages, formatted here without the C
// library's printf machinery, which costs more than all else of an entry's
// messages: %s, %c, %d, %ld, %u and %lu with a width and the flag '-'
// (left-justified) or '0' (numbers only), and %%. False at any other
// conversion, with args used up to it: the caller then formats the whole
// message again with the C library from a copy.
struct Conversion {
    bool left = false;
    bool zeros = false;
    unsigned width = 0;
};

void append_field(MessageText& out, const Conversion& c, const char* body, size_t n) {
    size_t pad = c.width > n ? c.width - n : 0;
    if (!c.left) out.fill(' ', pad);
    out.append(body, n);
    if (c.left) out.fill(' ', pad);
}

void append_number(MessageText& out, const Conversion& c, bool negative, unsigned long magnitude) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    size_t length = static_cast<size_t>(end - p) + (negative ? 1 : 0);
    if (c.zeros && !c.left && c.width > length) {
        // The sign goes before the zeros.
        if (negative) out.put('-');
        out.fill('0', c.width - length);
        out.append(p, static_cast<size_t>(end - p));
        return;
    }
    if (negative) *--p = '-';
    append_field(out, c, p, static_cast<size_t>(end - p));
}

bool format_plain(MessageText& out, const char* format, va_list args) {
    for (const char* p = format;;) {
        const char* run = p;
        while (*p && *p != '%') ++p;
        out.append(run, static_cast<size_t>(p - run));
        if (!*p) return true;
        ++p;
        if (*p == '%') {
            out.put('%');
            ++p;
            continue;
        }
        Conversion c;
        for (;; ++p) {
            if (*p == '-') c.left = true;
            else if (*p == '0') c.zeros = true;
            else break;
        }
        while (*p >= '0' && *p <= '9') {
            c.width = c.width * 10 + static_cast<unsigned>(*p++ - '0');
            if (c.width > 4096) return false;
        }
        bool is_long = *p == 'l';
        if (is_long) ++p;
        char kind = *p++;
        if (kind == 'd') {
            long v = is_long ? va_arg(args, long) : va_arg(args, int);
            unsigned long magnitude = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
            append_number(out, c, v < 0, magnitude);
        } else if (kind == 'u') {
            unsigned long v = is_long ? va_arg(args, unsigned long) : va_arg(args, unsigned);
            append_number(out, c, false, v);
        } else if (kind == 's' && !is_long && !c.zeros) {
            const char* text = va_arg(args, const char*);
            if (!text) text = "(null)";
            append_field(out, c, text, std::strlen(text));
        } else if (kind == 'c' && !is_long && !c.zeros) {
            char ch = static_cast<char>(va_arg(args, int));
            append_field(out, c, &ch, 1);
        } else {
            return false;
        }
    }
}

std::string format_with_c_library(const char* format, va_list args) {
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

// The message formatted into text, or, at a conversion format_plain does not
// do, by the C library into slow; the view is of the one that holds it.
std::string_view format_message(MessageText& text, std::string& slow, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    bool plain = format_plain(text, format, copy);
    va_end(copy);
    if (plain) return text.view();
    slow = format_with_c_library(format, args);
    return slow;
}

}  // namespace

std::string format_text_v(const char* format, va_list args) {
    MessageText text;
    std::string slow;
    return std::string(format_message(text, slow, format, args));
}

void msg_printf(const char* format, ...) {
    // A fixed text (most of the per-entry words) goes out as it is.
    if (!std::strchr(format, '%')) {
        host_console_write(format, std::strlen(format));
        return;
    }
    va_list args;
    va_start(args, format);
    MessageText text;
    std::string slow;
    std::string_view shown = format_message(text, slow, format, args);
    va_end(args);
    host_console_write(shown.data(), shown.size());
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
