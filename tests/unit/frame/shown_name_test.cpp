// shown_name: control characters become '?', one per byte, so a shown name
// keeps its width.
#include <gtest/gtest.h>

#include <string>

#include "frame/output.h"

namespace {

struct MaskCase {
    const char* label;
    std::string name;
    std::string shown;
};

// Masking has to follow UTF-8: the byte 82 inside the euro sign stays, a lone 9b becomes one '?',
// and the pair c2 9b becomes two. The literals are split after \x9b because the digit 2 would
// otherwise be read as part of the hex escape.
const MaskCase mask_cases[] = {
    {"plain", "DIR\\NAME.TXT", "DIR\\NAME.TXT"},
    {"escape sequence", "A\x1b[31mRED", "A?[31mRED"},
    {"terminal title", "\x1b]0;owned\x07X", "?]0;owned?X"},
    {"bell, tab, line ends", "a\x07\t\r\nb", "a????b"},
    {"delete", "x\x7fy", "x?y"},
    {"C1 in UTF-8", "a\xc2\x9b" "2Jb", "a??2Jb"},
    {"C1 as one byte", "a\x9b" "2Jb", "a?2Jb"},
    {"UTF-8 letters stay", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
    {"no-break space in UTF-8 stays", "a\xc2\xa0z", "a\xc2\xa0z"},
    {"single bytes above C1 stay", "\xa0\xe9\xff", "\xa0\xe9\xff"},
    {"a cut UTF-8 character stays", "ab\xc3", "ab\xc3"},
};

TEST(ShownName, MasksControlCharactersOnePerByte) {
    for (const MaskCase& c : mask_cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(shown_name(c.name), c.shown);
        // Sizes are in bytes, which is why a two-byte control character needs two marks.
        EXPECT_EQ(shown_name(c.name).size(), c.name.size());
    }
}

}  // namespace
