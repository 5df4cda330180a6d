// Names in messages of the real module: control characters in a name from the
// archive, the command line or the host are shown masked, so that a name
// cannot send escape sequences, bells or forged lines to the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/output.h"
#include "support/harness.h"

namespace {

// ---------------------------------------------------------------------------
// The module's messages, command by command.

const std::string hostile = "EVIL\x1b]0;owned\x07\x1b[2J\xc2\x9b" "6n.TXT";

const std::string hostile_shown = "EVIL?]0;owned??[2J??6n.TXT";

bool holds_control(const std::string& out) {
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c == 0x1b || c == 0x07 || c == 0x9b) return true;
        if (c == 0xc2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) <= 0x9f) return true;
    }
    return false;
}

struct CommandCase {
    const char* label;
    std::vector<std::string> args;
    std::string expected;  // a line (or part of one) showing the masked name
};

const CommandCase command_cases[] = {
    {"List", {"-l"}, "\n" + hostile_shown + " \n             "},
    {"Verbose", {"-v"}, "002) DIR\\" + hostile_shown + "\n"},
    {"Test", {"-t"}, "Testing DIR\\" + hostile_shown},
    {"ExtractRefuses", {"-x", "-y"}, "Skipped DIR\\" + hostile_shown + "\n"},
    // A word of the command line is shown masked too.
    {"InvalidSwitch", {"-\x1b[5m"}, "\nInvalid switch: -?[5m\n"},
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.label; }

class MaskedInMessages : public ::testing::TestWithParam<CommandCase> {};

TEST_P(MaskedInMessages, NothingRawReachesTheTerminal) {
    const CommandCase& c = GetParam();
    TempDir dir;
    Bytes good = to_bytes("good\n");
    Bytes evil = to_bytes("evil\n");
    HeaderFields entry = stored_entry("DIR\\" + hostile, evil);
    std::string exe = write_sfx(dir.file("TEST.EXE"),
                                make_archive(main_header(), {{stored_entry("GOOD.TXT", good), good}, {entry, evil}}));
    RunOptions options;
    options.cwd = dir.path;
    RunResult r = run_program(exe, c.args, options);
    EXPECT_FALSE(holds_control(r.out)) << r.out;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Commands, MaskedInMessages, ::testing::ValuesIn(command_cases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.label; });

}  // namespace
