// Self-extractors run as their users start them: with no arguments on a
// terminal (the built-in switch line that obzpack writes decides which
// questions come), and with an absolute target directory first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/pty.h"

namespace fs = std::filesystem;

namespace {

// A tree of 1000 directories (10 with 99 below each) and two files.
void write_thousand_directories(const TempDir& dir) {
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 99; ++j)
            fs::create_directories(dir.file("in/game/d" + std::to_string(i) + "/e" + std::to_string(j)));
    dir.write("in/game/README.TXT", "read me\n");
    dir.write("in/game/d3/e7/level.dat", "level seven\n");
}

// What the module printed after its banner (whose "-? for help" is no
// question).
std::string questions_part(const std::string& out) {
    size_t at = out.find("Processing archive: ");
    return at == std::string::npos ? out : out.substr(at);
}

size_t directories_below(const std::string& root) {
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) n += e.is_directory();
    return n;
}

TEST(Unattended, DefaultSelfExtractorAsksOnlyWhetherToContinue) {
    TempDir dir;
    write_thousand_directories(dir);
    std::string sfx = dir.file("pkg.run");
    RunResult packed = run_program(OBZPACK_EXE, {"-q", "-c", "Welcome to the game", "-C", dir.file("in"), sfx, "game"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    fs::create_directories(dir.file("out"));

    RunResult r = run_in_pty(sfx, {}, dir.file("out"), {{"Continue extraction? ", "y\n"}}, 120);
    std::string after_banner = questions_part(r.out);
    EXPECT_EQ(count_of(after_banner, "? "), 1u) << after_banner.substr(0, 2000);
    EXPECT_EQ(count_of(after_banner, "Continue extraction? "), 1u);
    // The switch line is not shown; the author's comment is.
    EXPECT_EQ(r.out.find("))"), std::string::npos);
    EXPECT_NE(r.out.find("Welcome to the game\nContinue extraction? "), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_EQ(r.exit_code, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_EQ(directories_below(dir.file("out/game")), 1000u);
    EXPECT_EQ(dir.read("out/game/d3/e7/level.dat"), "level seven\n");

    // A file that is there already: the overwrite question still comes, and
    // No (twice: no new name either) leaves it alone.
    std::string one = dir.file("one.run");
    ASSERT_EQ(run_program(OBZPACK_EXE, {"-q", "-C", dir.file("in"), one, "game/d3/e7/level.dat"}).exit_code, 0);
    dir.write("out/game/d3/e7/level.dat", "changed\n");
    RunResult again = run_in_pty(one, {}, dir.file("out"),
                                 {{"Continue extraction? ", "y\n"},
                                  {"Overwrite? ", "n\n"},
                                  {"OK to extract to a new filename? ", "n\n"}});
    EXPECT_EQ(count_of(again.out, "Overwrite? "), 1u) << again.out;
    EXPECT_EQ(count_of(questions_part(again.out), "? "), 3u) << again.out;
    EXPECT_EQ(dir.read("out/game/d3/e7/level.dat"), "changed\n");
}

TEST(Unattended, AuthorsSwitchLineOrNone) {
    // What the author asks for at pack time decides the questions of a run
    // without arguments: a silent installer, the format's full dialogue, or
    // a switch line of the author's own in the comment.
    struct Case {
        const char* title;
        std::vector<std::string> options;
        std::vector<PtyStep> answers;
        size_t questions;
        size_t directory_questions;
        std::string comment_shown;
    } cases[] = {
        {"silent", {"--switches=-y"}, {}, 0, 0, "hello\n"},
        {"silent, two words", {"--switches", "-y -i"}, {}, 0, 0, "hello\n"},
        {"no switch line",
         {"--no-switches"},
         {{"Continue extraction? ", "y\n"}, {"Create this directory? ", "y\n"}, {"Create this directory? ", "y\n"}},
         3,
         2,
         "hello\n"},
        {"the comment's own", {"-c", "))-y\nhello"}, {}, 0, 0, "hello\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        dir.write("in/app/bin/tool", "binary\n");
        dir.write("in/app/share/doc.txt", "doc\n");
        std::string sfx = dir.file("app.run");
        std::vector<std::string> args = {"-q", "-c", "hello", "-C", dir.file("in")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {sfx, "app/bin", "app/share"});
        RunResult packed = run_program(OBZPACK_EXE, args);
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
        fs::create_directories(dir.file("out"));
        RunResult r = run_in_pty(sfx, {}, dir.file("out"), c.answers);
        EXPECT_EQ(count_of(questions_part(r.out), "? "), c.questions) << r.out;
        EXPECT_EQ(count_of(r.out, "Create this directory? "), c.directory_questions) << r.out;
        EXPECT_NE(r.out.find(c.comment_shown), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("))"), std::string::npos) << r.out;
        EXPECT_EQ(dir.read("out/app/share/doc.txt"), "doc\n") << r.out;
        EXPECT_EQ(r.exit_code, 0) << r.out;
    }
    // Started with any argument, the module ignores the switch line, as the
    // format says: the line is part of the comment then.
    TempDir dir;
    dir.write("in/a.txt", "a\n");
    std::string sfx = dir.file("a.run");
    ASSERT_EQ(run_program(OBZPACK_EXE, {"-q", "--switches=-y", sfx, dir.file("in/a.txt")}).exit_code, 0);
    RunResult listed = run_program(sfx, {"-l"});
    EXPECT_NE(listed.out.find("))-y\n"), std::string::npos) << listed.out;

    RunResult too_long = run_program(OBZPACK_EXE, {"-q", "--switches=" + std::string(81, 'y'), sfx, dir.file("in/a.txt")});
    EXPECT_EQ(too_long.exit_code, 2) << too_long.err;
}

TEST(Unattended, AbsolutePathIsNeverASwitch) {
    // On this host a word that begins with '/' and holds a further '/' is a
    // path wherever it stands, and it does not choose the switch character;
    // /y, /l and // keep their meaning.
    TempDir dir;
    dir.write("in/docs/a.txt", "alpha\n");
    std::string sfx = dir.file("pkg.run");
    ASSERT_EQ(run_program(OBZPACK_EXE, {"-q", "-C", dir.file("in"), sfx, "docs"}).exit_code, 0);
    std::string dest = dir.file("dest") + "/";
    struct Case {
        std::vector<std::string> words;
        int exit_code;
        bool extracted;
        std::string shown;
    } cases[] = {
        {{dest, "-y"}, 0, true, "Extracting docs\\a.txt"},
        {{dest, "/y"}, 0, true, "Extracting docs\\a.txt"},
        {{"/y", dest}, 0, true, "Extracting docs\\a.txt"},
        {{"-y", dest, "docs/*.txt"}, 0, true, "Extracting docs\\a.txt"},
        {{"/y", "//", dest}, 0, true, "Extracting docs\\a.txt"},
        {{"/l", "/M"}, 7, false, "Invalid switch: /M\n"},
    };
    for (const Case& c : cases) {
        std::string title;
        for (const std::string& w : c.words) title += w + " ";
        SCOPED_TRACE(title);
        fs::remove_all(dir.file("dest"));
        RunOptions run;
        run.cwd = dir.path;
        RunResult r = run_program(sfx, c.words, run);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        EXPECT_EQ(dir.exists("dest/docs/a.txt"), c.extracted) << r.out;
        EXPECT_FALSE(dir.exists("docs")) << r.out;
    }
}

}  // namespace
