// Volume names: each volume after the first is named as the first one with
// its last two characters replaced by the volume's number.
#include <gtest/gtest.h>

#include <string>

#include "format/volume_name.h"

namespace {

struct NameCase {
    const char* name;
    int number;
    const char* expected;
};

const NameCase name_cases[] = {
    {"C:\\SETUP\\GAME.EXE", 1, "C:\\SETUP\\GAME.E01"},
    {"/opt/Game.exe", 2, "/opt/Game.e02"},  // the host's case is kept
    {"GAME.E01", 12, "GAME.E12"},
    {"GAME.EXE", 99, "GAME.E99"},
    {"GAME.EXE", 100, "GAME.E00"},  // the number after 99 wraps
    {"GAME.EXE", 0, "GAME.E00"},
    {"GAME.EXE", -3, "GAME.E00"},  // no two-digit form: like a wrap
    {"setup", 1, "set01"},          // no extension: still the last two
    {"a", 7, "07"},
};

TEST(VolumeNames, LastTwoCharactersBecomeTheNumber) {
    for (const NameCase& c : name_cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.number));
        EXPECT_EQ(volume_file_name(c.name, c.number), c.expected);
    }
}

}  // namespace
