// Formatted output on the message stream (standard output).
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

// printf-style output of any length on standard output.
void msg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes text as it is, the way msg_printf writes a finished message.
void msg_write(std::string_view text);
// A formatted message as a string (messages that embed a name are printed whole).
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same over a va_list, of any length.
std::string format_text_v(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// A name as every message shows it. Names come from the archive, the command
// line or the host and may hold control characters that would act on the
// terminal (ESC sequences, BEL, a line end that forges a line): C0 controls,
// DEL and C1 controls (single bytes 0x80-0x9F that are not part of a UTF-8
// character, and U+0080-U+009F written in UTF-8) become '?', one per byte,
// so the shown name keeps its width. Other bytes are shown as they are.
std::string shown_name(std::string_view name);
// shown_name applied to text where it stands.
void mask_shown(std::string& text);
