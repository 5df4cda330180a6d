// The command line of the real module: the help screen and the switches
// that end the run before any work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"

namespace {

// The elements are pointers to const char*, which cannot become strings, so the braces pick the
// vector's iterator-range constructor and each literal is copied into its own string.
std::vector<std::string> args(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// Gives F0 up to F(n-1), all distinct and none starting with a switch mark, so they count as
// names; n of zero or less gives an empty list.
std::vector<std::string> many_names(int n) {
    std::vector<std::string> words;
    for (int i = 0; i < n; ++i) words.push_back(std::string(1, 'F').append(std::to_string(i)));
    return words;
}

// The real module: what a user sees for help and for a bad switch.
std::string module_banner() { return expected_banner("dozadav"); }

const char help_screen[] =
    "Usage: DOZADAV [-command] [-switch(s)] [directory\\] [file(s)]\n"
    "Commands:\n"
    "e: Extract files            v: Verbosely list contents\n"
    "l: List contents            x: eXtract files with paths (default)\n"
    "t: Test contents\n"
    "Switches:\n"
    "a: show ANSI comments       u: Update files\n"
    "b: prompt for directory     w: Write to filename\n"
    "c: skip time stamp Check    y: assume Yes on all queries\n"
    "d: check Disk space         z: assume yes for queries\n"
    "f: Freshen existing files      a - append file\n"
    "g: unGarble with password      c - create directory\n"
    "h: display this screen         k - disk space check\n"
    "i: no progress Indicator       m - ok to extract\n"
    "j: overwrite readonly          n - new filename prompt\n"
    "k: skip preset options         o - overwrite file\n"
    "n: only New files              r - erase type-ahead\n"
    "p: match with Pathname         v - proceed to next volume\n"
    "r: set Recover mode         #: start install at disk N\n"
    "s: disable file Share mode  $: extract volume label\n"
    "File names may hold * and ?; !LIST reads the names from the file LIST.\n"
    "A switch letter toggles; + sets it, - clears it; -- ends the switches.\n"
    "The first name, if it ends in \\, / or :, is the target directory.\n"
    "An archive may name a startup program, run after a complete x or e; -k\n"
    "(or naming files to extract) skips it, as it skips the preset options.\n";

// Help must also win behind other words, with a slash as the switch mark, and when asked for
// repeatedly: comparing the whole output rules out a second screen or a toggle back to off.
TEST(CommandLineModule, HelpScreenLineForLine) {
    for (auto words : {args({"-?"}), args({"-h"}), args({"x", "/y", "/h"}), args({"-h", "-h", "-?"})}) {
        RunResult r = run_program(DOZADAV_EXE, words);
        EXPECT_EQ(r.out, module_banner() + help_screen) << words[0];
        EXPECT_EQ(r.exit_code, 0);
    }
}

TEST(CommandLineModule, BadSwitchEndsWithCode7BeforeAnyHelp) {
    struct Row {
        std::vector<std::string> words;
        // The text expected after "Invalid switch: ". It is the whole word for -i3, but only what
        // follows -z for that switch: -zyes is reported as yes.
        std::string shown;
    } rows[] = {
        {args({"-i3"}), "-i3"},        {args({"-$cd"}), "-$cd"},     {args({"-zx"}), "x"},
        {args({"-*2"}), "-*2"},        {args({"-h", "-i3"}), "-i3"}, {args({"-?", "-zyes"}), "yes"},
        {args({"-hq"}), "-hq"},
    };
    for (const Row& r : rows) {
        RunResult res = run_program(DOZADAV_EXE, r.words);
        EXPECT_EQ(res.out, module_banner() + "\nInvalid switch: " + r.shown + "\n") << r.shown;
        EXPECT_EQ(res.exit_code, 7) << r.shown;
    }
    // Too many names (F0 to F64 here) share exit code 7 with a bad switch but have their own
    // message.
    RunResult overflow = run_program(DOZADAV_EXE, many_names(65));
    EXPECT_EQ(overflow.out, module_banner() + "\nArg table overflow\n");
    EXPECT_EQ(overflow.exit_code, 7);
}

}  // namespace
