// The built-in switch line in-process: how it is parsed and how much of the
// comment it hides.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/builtin_switches.h"
#include "cmdline/switches.h"
#include "common/records.h"
#include "support/pty.h"

namespace {

struct SwitchLineCase {
    std::string comment;
    int shown_from;                               // -1: the run ends
    std::function<void(const Settings&)> check;   // null: nothing to check
    std::string message;                          // of the fatal end
};

std::string padded_line() {
    // 80 characters of switches, then 10 more that stay in the comment.
    return "))-y" + std::string(78, ' ') + "TAILTAIL10\nSecond\n";
}

const SwitchLineCase switch_line_cases[] = {
    {"))-y -b\nHello\n", 8, [](const Settings& s) {
         EXPECT_EQ(s.assume_yes, 1);
         EXPECT_EQ(s.prompt_directory, 1);
         EXPECT_TRUE(command_line.arg_table.empty());
     }, ""},
    {"Hello\n", 0, [](const Settings& s) { EXPECT_EQ(s.assume_yes, 0); }, ""},
    {") )-y\n", 0, [](const Settings& s) { EXPECT_EQ(s.assume_yes, 0); }, ""},
    {"))\nGreeting\n", 3, [](const Settings&) { EXPECT_TRUE(command_line.arg_table.empty()); }, ""},
    {"))-y", 4, [](const Settings& s) { EXPECT_EQ(s.assume_yes, 1); }, ""},
    {"))  dest/   *.txt  -n\nx", 22, [](const Settings& s) {
         EXPECT_EQ(s.target_dir, "dest/");
         EXPECT_EQ(command_line.arg_table, std::vector<std::string>{"*.txt"});
         EXPECT_EQ(s.only_new, 1);
     }, ""},
    {padded_line(), 82, [](const Settings& s) { EXPECT_EQ(s.assume_yes, 1); }, ""},
    // A carriage return before the line feed belongs to the last word; the
    // message shows it masked, as every message shows a control character.
    {"))-y\r\nHi\n", -1, nullptr, "Invalid switch: -y?"},
    {"))-gsecret -k\n", 14, [](const Settings& s) {
         EXPECT_EQ(s.password, "secret");  // -g takes the rest of its word only
         EXPECT_EQ(s.skip_preset, 1);
     }, ""},
};

TEST(BuiltinSwitches, LineIsParsedAndSkippedInTheDisplay) {
    for (const SwitchLineCase& c : switch_line_cases) {
        SCOPED_TRACE(c.comment);
        InProcessRun run;
        int shown_from = -1;
        try {
            shown_from = apply_builtin_switches(c.comment.c_str());
        } catch (const RunEnded& e) {
            EXPECT_EQ(e.code, 7);
        }
        EXPECT_EQ(shown_from, c.shown_from);
        if (c.check) c.check(settings);
        std::string out = run.output();
        if (c.message.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find("\n" + c.message + "\n"), std::string::npos) << out;
        }
    }
    // What the display shows of the long line.
    std::string line = padded_line();
    InProcessRun run;
    EXPECT_EQ(line.substr(static_cast<size_t>(apply_builtin_switches(line.c_str()))), "TAILTAIL10\nSecond\n");
}

}  // namespace
