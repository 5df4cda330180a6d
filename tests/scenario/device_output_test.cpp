// Writing to DOS devices with the real module: CON shows on the terminal,
// NUL takes everything.
#include <gtest/gtest.h>

#include <string>

#include "support/pty.h"

namespace {

// Output named CON with -w goes to the terminal of the run; NUL swallows it.
TEST(DeviceOutput, WriteToConShowsOnTheTerminalNulTakesItAll) {
    TempDir dir;
    Bytes data = to_bytes("greetings from the archive\n");
    HeaderFields text = stored_entry("HELLO.TXT", data);
    std::string sfx = write_sfx(dir.file("TEST.EXE"), make_archive(main_header(), {{text, data}}));
    RunResult con = run_in_pty(sfx, {"-y", "-wCON"}, dir.path, {});
    EXPECT_NE(con.out.find("greetings from the archive\n"), std::string::npos) << con.out;
    EXPECT_EQ(con.exit_code, 0) << con.out;
    RunResult nul = run_in_pty(sfx, {"-y", "-wnul"}, dir.path, {});
    EXPECT_EQ(nul.out.find("greetings"), std::string::npos) << nul.out;
    EXPECT_EQ(nul.exit_code, 0) << nul.out;
    EXPECT_FALSE(dir.exists("CON"));
    EXPECT_FALSE(dir.exists("nul"));
    EXPECT_FALSE(dir.exists("HELLO.TXT"));
}

}  // namespace
