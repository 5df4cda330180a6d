// Formatted output on the message stream (standard output).
#pragma once

#include <cstdarg>
#include <string>

// printf-style output of any length on standard output.
void msg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A formatted message as a string (messages that embed a name are printed whole).
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same over a va_list, of any length.
std::string format_text_v(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
