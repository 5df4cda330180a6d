// The words of a Windows command line, split by the rules the system's own
// splitter (CommandLineToArgvW) and the C runtime follow. The Windows host
// splits the command line itself: the system's splitter lives in a library
// that brings the window system's libraries into the process, and a process
// that has them no longer gets the console's logoff and shutdown events.
#pragma once

#include <string>
#include <vector>

// The first word is the program: up to the first blank or tab, or, when it
// starts with a quote, up to the next quote, with no other rule. In the
// words after it blanks and tabs separate words outside quotes; a quote
// begins or ends a quoted part and is dropped; 2n backslashes before a
// quote give n backslashes, 2n+1 give n and a literal quote; inside a quoted
// part two quotes give one literal quote; other backslashes are literal.
std::vector<std::wstring> command_line_words(const std::wstring& line);
