// Selection in the real module: patterns and list files choose the entries,
// names beyond the limit are reported at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"

namespace {

// The real module selecting what it extracts.
struct SelectionRun : ::testing::Test {
    TempDir dir;
    std::string path;
    void SetUp() override {
        std::vector<std::pair<HeaderFields, Bytes>> entries;
        // A.TXT lies both at the top and in DOCS, so a row can tell a name matched in every
        // directory from one held to a single directory.
        for (const char* n : {"A.TXT", "DOCS\\A.TXT", "DOCS\\B.DOC", "DOCS\\SUB\\C.TXT"}) {
            Bytes data = to_bytes(std::string("data of ") + n);
            entries.push_back({stored_entry(n, data), data});
        }
        path = write_sfx(dir.file("GAME.EXE"), make_archive(main_header("GAME.EXE"), entries));
    }
    // Which of the entries the run left on disk below work.
    static std::string extracted(const TempDir& work) {
        std::string found;
        // Probes in this fixed order, so an expected string follows it whatever the order of the
        // words; a file under some other name would go unnoticed.
        for (const char* f : {"A.TXT", "DOCS/A.TXT", "DOCS/B.DOC", "DOCS/SUB/C.TXT"})
            if (work.exists(f)) found += std::string(found.empty() ? "" : " ") + f;
        return found;
    }
};

TEST_F(SelectionRun, PatternsAndListFilesChooseTheEntries) {
    struct Row {
        std::vector<std::string> words;
        std::string list;  // content of the list file "names", when used
        std::string extracted;
    } rows[] = {
        {{"-y"}, "", "A.TXT DOCS/A.TXT DOCS/B.DOC DOCS/SUB/C.TXT"},
        {{"-y", "*.txt"}, "", "A.TXT DOCS/A.TXT DOCS/SUB/C.TXT"},
        {{"-y", "-p", "*.TXT"}, "", "A.TXT"},
        {{"-y", "docs/*.*"}, "", "DOCS/A.TXT DOCS/B.DOC"},
        {{"-y", "DOCS\\SUB\\C.TXT", "b.doc"}, "", "DOCS/B.DOC DOCS/SUB/C.TXT"},
        {{"-y", "-&s", "-p1", "DOCS\\SUB"}, "", "DOCS/SUB/C.TXT"},
        {{"-y", "!names"}, "  b.doc \n\ndocs\\sub\\*.*\n", "DOCS/B.DOC DOCS/SUB/C.TXT"},
    };
    for (const Row& row : rows) {
        // A fresh directory for each row, or files from an earlier row would count as extracted.
        TempDir work;
        if (!row.list.empty()) work.write("names", row.list);
        RunOptions o;
        o.cwd = work.path;
        RunResult r = run_program(path, row.words, o);
        EXPECT_EQ(extracted(work), row.extracted) << row.words.back() << "\n" << r.out;
        EXPECT_EQ(r.exit_code, 0) << r.out;
    }
}

TEST_F(SelectionRun, NamesBeyondTheLimitAreReportedAtTheEnd) {
    TempDir work;
    std::string list = "A.TXT\n";
    // With A.TXT, FILL1 to FILL15999 make exactly 16000 names, so over.txt is the first one too
    // many.
    for (int i = 1; i < 16000; ++i) list += "FILL" + std::to_string(i) + "\n";
    list += "over.txt\n";
    work.write("many.lst", list);
    RunOptions o;
    o.cwd = work.path;
    RunResult r = run_program(path, {"-y", "!many.lst", "b.doc", "..."}, o);
    EXPECT_NE(r.out.find("Exceeded name limit of 16000 at OVER.TXT\n"), std::string::npos) << r.out;
    // b.doc comes after the list has used up the limit, so DOCS/B.DOC stays out although the
    // archive holds it.
    EXPECT_EQ(extracted(work), "A.TXT DOCS/A.TXT");
    // The count is 1 even though the FILL names match no entry either.
    std::string tail = "Can't find b.doc\n\nFound     1 error(s)!\n";
    // Must stop the test here: with shorter output the subtraction below would wrap around and
    // substr would throw.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
