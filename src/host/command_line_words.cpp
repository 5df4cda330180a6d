#include "host/command_line_words.h"

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> command_line_words(const std::wstring& line) {
    std::vector<std::wstring> words;
    size_t at = 0;
    const size_t end = line.size();
    // The program's own word.
    std::wstring program;
    if (at < end && line[at] == L'"') {
        ++at;
        while (at < end && line[at] != L'"') program += line[at++];
        if (at < end) ++at;
    } else {
        while (at < end && !is_blank(line[at])) program += line[at++];
    }
    words.push_back(program);
    for (;;) {
        while (at < end && is_blank(line[at])) ++at;
        if (at >= end) return words;
        std::wstring word;
        bool quoted = false;
        while (at < end && (quoted || !is_blank(line[at]))) {
            if (line[at] == L'\\') {
                size_t backslashes = 0;
                while (at < end && line[at] == L'\\') {
                    ++backslashes;
                    ++at;
                }
                if (at < end && line[at] == L'"') {
                    word.append(backslashes / 2, L'\\');
                    if (backslashes % 2) {
                        word += L'"';
                        ++at;
                    }
                } else {
                    word.append(backslashes, L'\\');
                }
                continue;
            }
            if (line[at] == L'"') {
                if (quoted && at + 1 < end && line[at + 1] == L'"') {
                    word += L'"';
                    at += 2;
                    continue;
                }
                quoted = !quoted;
                ++at;
                continue;
            }
            word += line[at++];
        }
        words.push_back(word);
    }
}
