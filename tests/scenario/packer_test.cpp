// obzpack as its users meet it: what it stores decides what the module can
// select and how it names the files it writes.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

TEST(Obzpack, DosNamesLetDirectoryPatternsSelect) {
    // A pattern with a directory is compared with the stored directory byte
    // for byte, and patterns are upper case: only upper-case stored names
    // can be selected that way.
    struct Case {
        std::vector<std::string> options;
        const char* listed_name;
        const char* totals;
        int exit_code;
    } cases[] = {
        {{}, nullptr, "    0 file(s)\n", 1},
        {{"-u"}, "Testing DOCS\\A.TXT", "    1 file(s)\n", 0},
        {{"--dos-names"}, "Testing DOCS\\A.TXT", "    1 file(s)\n", 0},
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
        if (c.listed_name) {
            EXPECT_NE(r.out.find(c.listed_name), std::string::npos) << r.out;
        }
        EXPECT_EQ(r.out.find("B.BIN"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("C.TXT"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.totals), std::string::npos) << r.out;
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    }
}

}  // namespace
