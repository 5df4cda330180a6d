#include "pack/stored_names.h"

#include <cstdint>

#include "format/ascii.h"
#include "pack/os.h"

namespace {

// The code point of the UTF-8 sequence at text[at] and its length; length
// 0 when it is no well-formed sequence.
uint32_t decode_utf8(const std::string& text, size_t at, size_t* length) {
    *length = 0;
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        *length = 1;
        return lead;
    }
    size_t n;
    uint32_t code, least;
    if (lead >= 0xC2 && lead <= 0xDF) n = 2, code = lead & 0x1F, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3, code = lead & 0x0F, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4, code = lead & 0x07, least = 0x10000;
    else return 0;
    if (text.size() - at < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[at + i]);
        if ((c & 0xC0) != 0x80) return 0;
        code = code << 6 | (c & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    *length = n;
    return code;
}

void encode_utf8(uint32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The upper case of a code point by the C library's Unicode tables.
uint32_t upper_code_point(uint32_t code) {
    if (code < 0x80) return static_cast<uint32_t>(ascii_upper(static_cast<int>(code)));
    const uint32_t upper = pack_os::upper_code_point(code);
    // A letter whose upper case is no character of its own stays.
    return upper == 0 || (upper >= 0xD800 && upper <= 0xDFFF) || upper > 0x10FFFF ? code : upper;
}

// The Windows device that a name opens whatever its extension ("AUX.C" is
// AUX there), or "".
std::string windows_device(const std::string& component) {
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = ascii_upper(c);
    static const char* const fixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* name : fixed)
        if (base == name) return base;
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
        base[3] <= '9')
        return base;
    return "";
}

}  // namespace

bool is_utf8(const std::string& text) {
    for (size_t at = 0, length = 0; at < text.size(); at += length) {
        decode_utf8(text, at, &length);
        if (length == 0) return false;
    }
    return true;
}

std::string upper_case_name(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    if (!host_names_are_utf8() || !is_utf8(name)) {
        for (char c : name) out += ascii_upper(c);
        return out;
    }
    for (size_t at = 0, length = 0; at < name.size(); at += length)
        encode_utf8(upper_code_point(decode_utf8(name, at, &length)), out);
    return out;
}

std::string unreturnable_name(const std::string& component, bool first, bool windows) {
    for (unsigned char c : component) {
        if (c < 0x20 || c == 0x7F) return "its name holds a control character";
        if (c == '\\') return "its name holds a '\\', which an archive reads as a separator";
    }
    if (first && component.size() >= 2 && component[1] == ':')
        return "its name begins like a drive (\"" + component.substr(0, 2) + "\"), which the module drops";
    if (!windows || component.empty()) return "";
    if (host_names_are_utf8() && !is_utf8(component)) return "its name is not UTF-8, so a Windows name cannot hold it";
    if (std::string device = windows_device(component); !device.empty())
        return "its name is the Windows device " + device;
    if (component.find_first_of("<>:\"|?*") != std::string::npos)
        return "its name holds a character that Windows reserves (< > : \" | ? *)";
    if (component.back() == '.' || component.back() == ' ')
        return "its name ends in a dot or a blank, which Windows drops";
    return "";
}

bool host_names_are_utf8() { return pack_os::narrow_names_are_utf8(); }
