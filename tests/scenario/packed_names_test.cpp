// obzpack as its users meet it: what it stores decides what the module can
// select and how it names the files it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

TEST(Obzpack, DirectoryPatternsSelectNamesAsGivenAndDosNames) {
    // A pattern's directory is compared without regard to case, like its
    // file name: names as given and upper-cased DOS names both match.
    struct Case {
        std::vector<std::string> options;
        const char* listed_name;
        std::vector<const char*> unlisted;
    } cases[] = {
        {{}, "Testing docs\\a.txt", {"b.bin", "c.txt"}},
        {{"-u"}, "Testing DOCS\\A.TXT", {"B.BIN", "C.TXT"}},
        {{"--dos-names"}, "Testing DOCS\\A.TXT", {"B.BIN", "C.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "names as given" : c.options[0]);
        TempDir dir;
        dir.write("in/docs/a.txt", "alpha\n");
        dir.write("in/docs/b.bin", "beta");
        dir.write("in/c.txt", "gamma\n");
        std::vector<std::string> args = {"-q", "-m", "1", "-C", dir.file("in")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {dir.file("SETUP.EXE"), "docs", "c.txt"});
        RunResult packed = run_program(OBZPACK_EXE, args);
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
        RunResult r = run_program(dir.file("SETUP.EXE"), {"-t", "docs\\*.txt"});
        EXPECT_NE(r.out.find(c.listed_name), std::string::npos) << r.out;
        for (const char* name : c.unlisted) EXPECT_EQ(r.out.find(name), std::string::npos) << name << "\n" << r.out;
        EXPECT_NE(r.out.find("    1 file(s)\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.exit_code, 0) << r.out;
    }
}

// Every regular file below root with its content, by its path relative to
// root.
std::map<std::string, std::string> files_below(const TempDir& dir, const std::string& root) {
    std::map<std::string, std::string> files;
    if (!fs::exists(dir.file(root))) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir.file(root)))
        if (e.is_regular_file()) {
            std::string relative = fs::relative(e.path(), dir.file(root)).string();
            files[relative] = dir.read(root + "/" + relative);
        }
    return files;
}

// A directory's files are packed in name order, whatever order the file
// system gives them in.
TEST(Obzpack, DirectoryIsPackedInNameOrder) {
    TempDir dir;
    const char* created[] = {"m", "c", "x", "a", "k", "f", "q", "b", "t", "h", "e", "w"};
    for (const char* name : created) dir.write(std::string("in/order/") + name + ".txt", name);
    std::vector<std::string> as_read, sorted;
    for (const auto& e : fs::directory_iterator(dir.file("in/order"))) as_read.push_back(e.path().filename().string());
    sorted = as_read;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_NE(as_read, sorted) << "the file system lists these names in name order: the case would prove nothing";
    RunResult packed = run_program(OBZPACK_EXE, {"-q", "-C", dir.file("in"), dir.file("SETUP"), "order"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    RunResult r = run_program(dir.file("SETUP"), {"-t"});
    std::vector<std::string> tested;
    for (size_t at = r.out.find("Testing order\\"); at != std::string::npos; at = r.out.find("Testing order\\", at + 1))
        tested.push_back(r.out.substr(at + 14, r.out.find(' ', at + 14) - at - 14));
    EXPECT_EQ(tested, sorted) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
}

// Names that differ by case only are distinct files on this host: x gives
// each back under its stored name, and patterns still compare without case,
// directories included, with the DOS wildcard rules.
TEST(Obzpack, MixedCaseNamesComeBackAsStored) {
    TempDir dir;
    const std::map<std::string, std::string> tree = {
        {"Docs/ReadMe.txt", "upper readme\n"}, {"Docs/Makefile", "upper make\n"},
        {"Docs/sub/Deep.txt", "deep\n"},       {"docs/readme.TXT", "lower readme\n"},
        {"docs/makefile", "lower make\n"},     {"net/xt_TCPMSS.h", "target\n"},
        {"net/xt_tcpmss.h", "match\n"},        {"Top.txt", "top\n"},
    };
    for (const auto& [name, content] : tree) dir.write("in/" + name, content);
    RunResult packed =
        run_program(OBZPACK_EXE, {"-q", "-C", dir.file("in"), dir.file("SETUP"), "Docs", "docs", "net", "Top.txt"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;

    struct Row {
        std::vector<std::string> words;
        std::vector<std::string> extracted;
    } rows[] = {
        {{}, {"Docs/ReadMe.txt", "Docs/Makefile", "Docs/sub/Deep.txt", "docs/readme.TXT", "docs/makefile",
              "net/xt_TCPMSS.h", "net/xt_tcpmss.h", "Top.txt"}},
        {{"DOCS\\*"}, {"Docs/Makefile", "docs/makefile"}},  // '*' stops at the dot
        {{"docs\\*.*"}, {"Docs/ReadMe.txt", "Docs/Makefile", "docs/readme.TXT", "docs/makefile"}},
        {{"Docs/README.TXT"}, {"Docs/ReadMe.txt", "docs/readme.TXT"}},
        {{"NET\\xt_tcpmss.h"}, {"net/xt_TCPMSS.h", "net/xt_tcpmss.h"}},
        {{"docs\\sub\\*.txt"}, {"Docs/sub/Deep.txt"}},
        {{"-p", "*.TXT"}, {"Top.txt"}},
        {{"-&s", "-p1", "DOCS"}, {"Docs/ReadMe.txt", "Docs/Makefile", "Docs/sub/Deep.txt", "docs/readme.TXT",
                                  "docs/makefile"}},
    };
    for (const Row& row : rows) {
        std::string shown_words;
        for (const std::string& w : row.words) shown_words += " " + w;
        SCOPED_TRACE("x" + shown_words);
        fs::remove_all(dir.file("out"));
        std::vector<std::string> words = {"-x", "-y", dir.file("out") + "/"};
        words.insert(words.end(), row.words.begin(), row.words.end());
        RunResult r = run_program(dir.file("SETUP"), words);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        std::map<std::string, std::string> expected;
        for (const std::string& name : row.extracted) expected[name] = tree.at(name);
        EXPECT_EQ(files_below(dir, "out"), expected) << r.out;
    }
}

// Upper-case names, as DOS packers store them, come back as DOS writes
// them, and a lower-case directory pattern selects them.
TEST(Obzpack, DosNamesExtractUpperCased) {
    TempDir dir;
    dir.write("in/docs/readme.txt", "readme\n");
    dir.write("in/docs/sub/deep.txt", "deep\n");
    dir.write("in/top.bin", "top\n");
    RunResult packed =
        run_program(OBZPACK_EXE, {"-q", "-u", "-C", dir.file("in"), dir.file("SETUP"), "docs", "top.bin"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    struct Row {
        std::vector<std::string> words;
        std::map<std::string, std::string> extracted;
    } rows[] = {
        {{}, {{"DOCS/README.TXT", "readme\n"}, {"DOCS/SUB/DEEP.TXT", "deep\n"}, {"TOP.BIN", "top\n"}}},
        {{"docs/*.txt"}, {{"DOCS/README.TXT", "readme\n"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words.empty() ? "every entry" : row.words[0]);
        fs::remove_all(dir.file("out"));
        std::vector<std::string> words = {"-x", "-y", dir.file("out") + "/"};
        words.insert(words.end(), row.words.begin(), row.words.end());
        RunResult r = run_program(dir.file("SETUP"), words);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(files_below(dir, "out"), row.extracted) << r.out;
    }
}

}  // namespace
