// DOS code page 437, the character set of names in archives that do not say
// their names are UTF-8 (the extension record's field 0x80): its upper half
// as Unicode, for hosts whose file names are UTF-8 or UTF-16.
#pragma once

#include <cstdint>
#include <string>

// The Unicode code point of a byte of code page 437 (bytes below 0x80 are
// ASCII).
uint32_t code_page_437_char(unsigned char byte);

// text, bytes of code page 437, as UTF-8.
std::string utf8_of_code_page_437(const std::string& text);
