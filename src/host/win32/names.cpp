// Names from the archive that a Windows file system would not take as
// written, or would take as something else:
// - a ':' (after the drive designator, which is dropped before): the name
//   would reach an alternate data stream of a file or directory;
// - the reserved characters < > " | ? *;
// - a trailing dot or blank, which the system drops, so the name would
//   reach another file;
// - a device name with an extension (NUL.TXT, COM1.LOG, CON .X), which the
//   system opens as the device; a bare device name stays a DOS device, as
//   on DOS itself.
// Junctions and symbolic links on the way are refused by the output walk
// (output_tree.cpp: every reparse point counts).
#include <cstdio>
#include <cstring>
#include <string>

#include "format/ascii.h"
#include "format/code_page_437.h"
#include "host/host.h"
#include "host/win32/win32_host.h"

namespace {

bool is_device_base(std::string base) {
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = ascii_upper(c);
    static const char* const fixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* name : fixed)
        if (base == name) return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

}  // namespace

const char* host_refused_component(const std::string& component) {
    if (component.find(':') != std::string::npos) return "Name reaches an alternate data stream, ";
    if (component.find_first_of("<>\"|?*") != std::string::npos) return "Name holds a reserved character, ";
    char last = component.back();
    if (last == '.' || last == ' ') return "Name ends in a dot or a blank, ";
    size_t dot = component.find('.');
    if (dot != std::string::npos && is_device_base(component.substr(0, dot))) return "Name is a device, ";
    return nullptr;
}

bool host_names_case_sensitive() { return false; }

// The module's paths are bytes of the console's code page: a UTF-8 name, or
// one of code page 437 under another console code page, is turned into it
// character for character (no best-fit substitutes, which would name another
// file). A character the code page lacks is written "?HEX;" (its code point),
// which wide_of turns back into the character: '?' is in no Windows name, so
// the form stands for nothing else. Upper case is the system's own
// (LCMapStringW, which keeps USER32 out of the process: with it loaded,
// Windows would not tell the module of a logoff or a shutdown), for every
// character, in the code page or not.
bool host_name_from_archive(std::string& name, bool utf8, bool upper_case) {
    const UINT cp = module_code_page();
    if (name.empty() || (!utf8 && cp == 437 && !upper_case)) return true;
    std::wstring wide;
    if (utf8) {
        int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                                    nullptr, 0);
        if (n <= 0) return false;
        wide.resize(static_cast<size_t>(n));
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), wide.data(), n);
    } else {
        for (char c : name) wide += static_cast<wchar_t>(code_page_437_char(static_cast<unsigned char>(c)));
    }
    if (upper_case && !wide.empty()) {
        std::wstring upper(wide.size(), L'\0');
        int n = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                             upper.data(), static_cast<int>(upper.size()));
        if (n == static_cast<int>(wide.size())) wide = upper;
    }
    std::string out;
    for (size_t i = 0; i < wide.size();) {
        const size_t units = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() ? 2 : 1;
        if (wide[i] < 0x80) {
            out += static_cast<char>(wide[i]);
            ++i;
            continue;
        }
        char bytes[8];
        BOOL defaulted = FALSE;
        const bool exact = cp == CP_UTF8 || cp == 65000;
        int n = WideCharToMultiByte(cp, exact ? 0 : WC_NO_BEST_FIT_CHARS, wide.data() + i, static_cast<int>(units),
                                    bytes, sizeof bytes, nullptr, exact ? nullptr : &defaulted);
        // A double-byte code page may give a byte that reads as ASCII (a '\\'
        // as the second byte): that character goes in the escaped form too.
        bool plain = n > 0 && !defaulted;
        for (int b = 0; plain && b < n; ++b)
            plain = static_cast<unsigned char>(bytes[b]) >= 0x80 ||
                    (bytes[b] > 0x20 && !std::strchr("\\/?:", bytes[b]));
        if (plain) {
            out.append(bytes, static_cast<size_t>(n));
        } else {
            uint32_t code = units == 2 ? 0x10000 + ((static_cast<uint32_t>(wide[i]) - 0xD800) << 10) +
                                             (static_cast<uint32_t>(wide[i + 1]) - 0xDC00)
                                       : static_cast<uint32_t>(wide[i]);
            char hex[12];
            std::snprintf(hex, sizeof hex, "?%X;", static_cast<unsigned>(code));
            out += hex;
        }
        i += units;
    }
    name = out;
    return true;
}

// The system opens a device name wherever it stands, as DOS does.
bool host_archive_names_devices() { return true; }

bool host_paths_begin_with_slash() { return false; }
