// The Windows host's split of its command line into words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/command_line_words.h"

namespace {

struct WordsCase {
    const wchar_t* line;
    std::vector<std::wstring> words;
};

TEST(CommandLineWords, FollowTheSystemsRules) {
    // Backslashes are special only before a quote: a\\b keeps both. With three before a quote, the
    // first two give one backslash and the third makes the quote literal, so \\\"c becomes \"c.
    // Inside quotes a doubled quote stands for one, and an empty pair still yields an empty word.
    const WordsCase cases[] = {
        {L"SETUP.EXE", {L"SETUP.EXE"}},
        {L"SETUP.EXE  -x\t-y  ", {L"SETUP.EXE", L"-x", L"-y"}},
        // The program's quoted word takes its backslashes as they are.
        {L"\"C:\\Program Files\\SETUP.EXE\" -x", {L"C:\\Program Files\\SETUP.EXE", L"-x"}},
        {L"S.EXE \"C:\\My Games\\\\\" *.*", {L"S.EXE", L"C:\\My Games\\", L"*.*"}},
        {L"S.EXE a\\\\b C:\\dir\\", {L"S.EXE", L"a\\\\b", L"C:\\dir\\"}},
        {L"S.EXE a\\\"b \\\\\\\"c", {L"S.EXE", L"a\"b", L"\\\"c"}},
        {L"S.EXE \"a \"\"quoted\"\" word\" x", {L"S.EXE", L"a \"quoted\" word", L"x"}},
        {L"S.EXE pre\"fix suf\"fix \"\"", {L"S.EXE", L"prefix suffix", L""}},
        {L"S.EXE \"unended quote", {L"S.EXE", L"unended quote"}},
    };
    // A wide string does not print to gtest's narrow stream, so the line's length identifies the
    // failing row.
    for (const WordsCase& c : cases) EXPECT_EQ(command_line_words(c.line), c.words) << std::wstring(c.line).size();
}

}  // namespace
