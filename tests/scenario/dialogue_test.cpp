// The dialogue of the real module: the built-in switch line, the questions
// on a terminal and from redirected input, Ctrl-C, comments.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/driver.h"
#include "cmdline/switches.h"
#include "common/records.h"
#include "support/harness.h"
#include "support/pty.h"

namespace {

std::string padded_line() {
    // 80 characters of switches, then 10 more that stay in the comment.
    return "))-y" + std::string(78, ' ') + "TAILTAIL10\nSecond\n";
}

// Self-extractors with a comment and one stored entry, run as a user runs
// them.
struct Dialogue : ::testing::Test {
    TempDir dir;
    std::string module(const std::string& comment) {
        Bytes data = to_bytes("the data\n");
        return write_sfx(dir.file("GAME.EXE"),
                         make_archive(main_header("GAME.EXE", comment), {{stored_entry("A.TXT", data), data}}));
    }
    bool extracted_to(const std::string& relative) { return dir.read(relative) == "the data\n"; }
    // The part of out from the first occurrence of from, "" when missing.
    static std::string from(const std::string& out, const std::string& text) {
        size_t at = out.find(text);
        return at == std::string::npos ? "" : out.substr(at);
    }
};

const char switch_comment[] = "))-y -b\nWelcome to the game\n";

const char enter_dir[] = "\nEnter the install directory (blank = current): ";

TEST_F(Dialogue, SwitchLineActsOnlyWithoutArguments) {
    std::string path = module(switch_comment);
    // No arguments: -y and -b are in force, only the greeting shows.
    RunResult r = run_in_pty(path, {}, dir.path, {{enter_dir, "  inst  \n"}});
    EXPECT_EQ(r.out.find("))"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Continue extraction? "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("\nWelcome to the game\n") + enter_dir + "  inst  \n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(extracted_to("inst/A.TXT")) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;

    // Any argument, -k or a name: the whole comment shows, neither switch acts.
    for (auto words : {std::vector<std::string>{"-k"}, std::vector<std::string>{"*.*"}}) {
        TempDir other;
        RunResult k = run_in_pty(path, words, other.path, {{"Continue extraction? ", "y\n"}});
        EXPECT_NE(k.out.find(std::string(switch_comment) + "Continue extraction? y\n"), std::string::npos) << k.out;
        EXPECT_EQ(k.out.find("install directory"), std::string::npos) << k.out;
        EXPECT_EQ(other.read("A.TXT"), "the data\n") << k.out;
        EXPECT_EQ(k.exit_code, 0) << k.out;
    }
}

TEST_F(Dialogue, LongSwitchLineKeepsItsTailInTheComment) {
    std::string path = module(padded_line());
    RunResult r = run_program(path, {}, [&] { RunOptions o; o.cwd = dir.path; return o; }());
    EXPECT_NE(r.out.find("\nTAILTAIL10\nSecond\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Continue extraction? "), std::string::npos) << r.out;  // -y is in force
    EXPECT_TRUE(extracted_to("A.TXT")) << r.out;
}

TEST_F(Dialogue, EmptySwitchLineOnlyHidesItself) {
    std::string path = module("))\nGreeting\n");
    RunOptions o;
    o.cwd = dir.path;
    o.stdin_text = "y\n";
    RunResult r = run_program(path, {}, o);
    EXPECT_NE(r.out.find("\nGreeting\nContinue extraction? "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("))"), std::string::npos) << r.out;
    EXPECT_TRUE(extracted_to("A.TXT"));
}

TEST_F(Dialogue, CarriageReturnInTheSwitchLineIsAnInvalidSwitch) {
    std::string path = module("))-y\r\nHi\n");
    RunResult r = run_program(path, {});
    EXPECT_EQ(r.out, expected_banner("GAME.EXE") + "\nInvalid switch: -y?\n");
    EXPECT_EQ(r.exit_code, 7);
}

TEST_F(Dialogue, ContinueExtractionAnswersOnATerminal) {
    std::string path = module("Hi\n");
    const std::string hint = "Yes, No, or Quit? ";
    // Global is no answer here; ? lists the short answers without a bell; an
    // empty line and a blank after Y are refused; Ye is yes.
    RunResult r = run_in_pty(path, {}, dir.path,
                             {{"Continue extraction? ", "g\n"},
                              {hint, "?\n"},
                              {hint, "\n"},
                              {hint, "Y \n"},
                              {hint, "Ye\n"}});
    std::string dialogue =
        "\nHi\nContinue extraction? g\n\a" + hint + "?\n" + hint + "\n\a" + hint + "Y \n\a" + hint + "Ye\n";
    EXPECT_NE(r.out.find(dialogue), std::string::npos) << r.out;
    EXPECT_TRUE(extracted_to("A.TXT")) << r.out;
    EXPECT_EQ(r.exit_code, 0);

    for (const char* stop : {"n\n", "NO\n", "q\n", "quit\n"}) {
        TempDir other;
        RunResult s = run_in_pty(path, {}, other.path, {{"Continue extraction? ", stop}});
        EXPECT_EQ(s.exit_code, 1) << stop << s.out;
        EXPECT_FALSE(other.exists("A.TXT")) << stop;
        EXPECT_EQ(s.out.find("file(s)"), std::string::npos) << s.out;
    }
}

TEST_F(Dialogue, CtrlCAtAQuestionIsABreak) {
    std::string path = module("Hi\n");
    for (const char* prompt : {"Continue extraction? ", enter_dir}) {
        TempDir work;
        std::vector<PtyStep> steps;
        if (prompt == enter_dir) steps.push_back({"Continue extraction? ", "y\n"});
        steps.push_back({prompt, "par\x03"});
        RunResult r = run_in_pty(path, {"-b"}, work.path, steps, 10);
        EXPECT_NE(r.out.find("\nBreak signaled!\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.exit_code, 2) << r.out;
        EXPECT_FALSE(work.exists("A.TXT"));
    }
}

TEST_F(Dialogue, TypeAheadIsDroppedOnlyWithZr) {
    std::string path = module("Hi\n");
    // "n" is typed before the question shows; "y" once it shows, and again
    // until the run ends, in case the first one came before the discard.
    std::vector<PtyStep> steps = {{"", "n\n"}, {"Continue extraction? ", "y\n", 100, 500}};
    RunResult plain_run = run_in_pty(path, {}, dir.path, steps, 10);
    EXPECT_EQ(plain_run.exit_code, 1) << plain_run.out;  // the typed-ahead n answered
    TempDir other;
    RunResult zr = run_in_pty(path, {"-zr"}, other.path, steps, 10);
    EXPECT_EQ(zr.exit_code, 0) << zr.out;
    EXPECT_EQ(other.read("A.TXT"), "the data\n") << zr.out;
}

TEST_F(Dialogue, RedirectedAnswersAndTheirEnd) {
    std::string path = module("Hi\n");
    struct Row {
        std::string input;
        int exit_code;
        std::string shown;  // from the question on
    } rows[] = {
        {"Y \nyes\n", 0, "Continue extraction? \aYes, No, or Quit? "},
        {"y", 2, "Continue extraction? \nCan't read file or unexpected end of file\n"},
        {"", 2, "Continue extraction? \nCan't read file or unexpected end of file\n"},
        {"n\n", 1, "Continue extraction? "},
    };
    for (bool from_file : {true, false}) {  // a file, then a pipe
        for (const Row& row : rows) {
            TempDir work;
            RunOptions o;
            o.cwd = work.path;
            o.stdin_text = row.input;
            o.stdin_from_file = from_file;
            RunResult r = run_program(path, {}, o);
            EXPECT_EQ(r.exit_code, row.exit_code) << row.input << from_file << r.out;
            std::string shown = from(r.out, "Continue extraction? ");
            EXPECT_EQ(shown.substr(0, row.shown.size()), row.shown) << r.out;
            if (row.exit_code != 0) {
                EXPECT_EQ(shown, row.shown) << r.out;
            }
        }
    }
    // Standard input at its end from the start (/dev/null) ends the same way.
    RunOptions o;
    o.cwd = dir.path;
    o.stdin_null = true;
    RunResult r = run_program(path, {}, o);
    EXPECT_EQ(from(r.out, "Continue"), "Continue extraction? \nCan't read file or unexpected end of file\n");
    EXPECT_EQ(r.exit_code, 2);
}

TEST_F(Dialogue, InstallDirectoryQuestionAndPrompt) {
    std::string path = module("Hi\n");
    struct Row {
        std::vector<std::string> words;
        std::vector<PtyStep> steps;
        std::string target;  // where A.TXT lands, relative to the work directory
    } rows[] = {
        // The given directory accepted.
        {{"-b", "-y", "dest/"}, {{"\nOK to install to directory dest/ ? ", "y\n"}}, "dest/A.TXT"},
        // Refused: a new one is typed, blanks around it dropped, case kept.
        {{"-b", "-y", "dest/"},
         {{"\nOK to install to directory dest/ ? ", "n\n"}, {enter_dir, " \t Games \t\n"}},
         "Games/A.TXT"},
        // No directory given: the prompt at once; a blank answer is the current one.
        {{"-b", "-y"}, {{enter_dir, "   \n"}}, "A.TXT"},
        {{"-b", "-y"}, {{enter_dir, "sub\\deeper\\\n"}}, "sub/deeper/A.TXT"},
    };
    for (const Row& row : rows) {
        TempDir work;
        RunResult r = run_in_pty(path, row.words, work.path, row.steps, 15);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(work.read(row.target), "the data\n") << row.target << "\n" << r.out;
    }
}

TEST_F(Dialogue, CommentShowsEscapesOnlyWithA) {
    // A colour, then a clipboard write and a window title (OSC), which even
    // -a never lets reach the terminal.
    std::string path = module("\x1b[31mRed\x1b[0m\x1b]52;c;cHduZWQ=\x07\x1b]0;owned\x1b\\\n");
    struct Row {
        std::vector<std::string> words;
        std::string shown;  // what follows the archive lines
    } rows[] = {
        {{"-y"}, "?[31mRed?[0m?]52;c;cHduZWQ=??]0;owned?\\\n"},
        {{"-y", "-a"}, "\x1b[31mRed\x1b[0m?]52;c;cHduZWQ=\x07?]0;owned\x1b\\\n"},
        {{"-a1"}, ""},  // not shown, and no question
    };
    for (const Row& row : rows) {
        TempDir work;
        RunOptions o;
        o.cwd = work.path;
        o.stdin_null = true;  // any question would end the run
        RunResult r = run_program(path, row.words, o);
        std::string after = from(r.out, "Archive created: ");
        after = after.substr(after.find('\n') + 1);
        EXPECT_EQ(after.substr(0, row.shown.size()), row.shown) << r.out;
        if (row.shown.empty()) {
            EXPECT_EQ(r.out.find("Red"), std::string::npos) << r.out;
        }
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(work.read("A.TXT"), "the data\n") << r.out;
    }
}

}  // namespace
