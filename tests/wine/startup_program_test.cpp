// The Windows module under wine as an installer: the startup program runs
// after x (CreateProcessW, from the target directory, its arguments quoted
// and split again by its C runtime) and gives its exit code; a cut download
// is stopped before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "format/archive_record.h"
#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

// Builds a Windows self-extractor with obzpack for each test, runs it in a subdirectory of its
// own, and judges it by exit code, printed lines and the files left behind. The fixture's sfx
// names the program that run_in starts; a test that needs a different installer writes one and
// points sfx at it before the next run. The other checks list the installer and turn it into a
// native one.
std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str(), plain;
    // Dropping every CR lets files with CR LF line ends compare equal to strings written with a
    // plain newline.
    for (char c : s)
        if (c != '\r') plain += c;
    return plain;
}

struct WindowsInstaller : ::testing::Test {
    TempDir dir;
    std::string sfx;

    void SetUp() override {
        fs::create_directories(dir.file("in/setup"));
        fs::copy_file(WIN_PROBE_EXE, dir.file("in/setup/install.exe"));
        dir.write("in/readme.txt", "Read me\n");
        // The startup program writes its last two arguments to DONE.TXT and exits with the 7 it is
        // given. Those two hold a space, inner quotes and a trailing backslash, the characters
        // that quoting a command line can spoil.
        RunResult p = run_program(OBZPACK_EXE, {"-q", "--target", "windows", "--stub", DOZADAV_EXE, "--run",
                                                "SETUP\\INSTALL.EXE", "--run-arg", "marker", "--run-arg", "DONE.TXT",
                                                "--run-arg", "7", "--run-arg", "two words", "--run-arg", "say \"hi\"\\",
                                                "-C", dir.file("in"), dir.file("SETUP.EXE"), "readme.txt", "setup"});
        // A fatal failure here keeps the test body from running, so no test goes on with an empty
        // sfx.
        ASSERT_EQ(p.exit_code, 0) << p.err;
        sfx = dir.file("SETUP.EXE");
    }

    RunResult run_in(const std::string& sub, const std::vector<std::string>& args) {
        fs::create_directories(dir.file(sub));
        RunOptions o;
        o.cwd = dir.file(sub);
        return run_program(sfx, args, o);
    }
};

TEST_F(WindowsInstaller, RunsAfterXWithItsArgumentsAndGivesItsExitCode) {
    RunResult r = run_in("out", {"-y"});
    EXPECT_EQ(r.exit_code, 7) << r.out;
    EXPECT_EQ(text_of(dir.file("out/DONE.TXT")), "two words\nsay \"hi\"\\\n");
    // The printed line only wraps an argument containing a space in quotes and leaves inner quotes
    // unescaped; that the arguments arrive intact is shown by DONE.TXT above.
    size_t line = r.out.find("Starting SETUP\\INSTALL.EXE marker DONE.TXT 7 \"two words\" \"say \"hi\"\\\"\n");
    ASSERT_NE(line, std::string::npos) << r.out;
    EXPECT_LT(line, r.out.find("marker written"));

    // Into a target directory; never after t or with -k.
    RunResult target = run_in("t", {"-y", "dest\\"});
    EXPECT_EQ(target.exit_code, 7) << target.out;
    EXPECT_TRUE(dir.exists("t/dest/DONE.TXT"));
    for (auto args : {std::vector<std::string>{"-t"}, std::vector<std::string>{"-y", "-k"}}) {
        RunResult none = run_in("none", args);
        EXPECT_EQ(none.exit_code, 0) << none.out;
        EXPECT_EQ(none.out.find("Starting"), std::string::npos) << none.out;
    }
    // Both runs of the loop share this directory, so one look covers them.
    EXPECT_FALSE(dir.exists("none/DONE.TXT"));
}

// obzpack looks inside SETUP.EXE without running it, and turns it into a
// native self-extractor of the same archive.
TEST_F(WindowsInstaller, ObzpackListsItAndRestubsItNative) {
    RunResult l = run_program(OBZPACK_EXE, {"-l", sfx});
    EXPECT_EQ(l.exit_code, 0) << l.out;
    EXPECT_NE(l.out.find("Startup program: SETUP\\INSTALL.EXE marker DONE.TXT 7 \"two words\""), std::string::npos)
        << l.out;
    EXPECT_NE(l.out.find("SETUP\\INSTALL.EXE\n"), std::string::npos) << l.out;
    RunResult re = run_program(OBZPACK_EXE, {"-q", "--restub", "--stub", DOZADAV_POSIX_EXE, sfx, dir.file("setup.run")});
    ASSERT_EQ(re.exit_code, 0) << re.err;
    RunResult t = run_program(dir.file("setup.run"), {"-t"});
    EXPECT_EQ(t.exit_code, 0) << t.out;
    EXPECT_NE(t.out.find("    3 file(s)\n"), std::string::npos) << t.out;
}

TEST_F(WindowsInstaller, MissingProgramAndCutDownloadHaveTheirOwnCodes) {
    // This installer is put together directly from a record naming a program that its archive,
    // holding only README.TXT, does not contain.
    ArchiveRecord record;
    record.program = "SETUP\\GONE.EXE";
    HeaderFields main = main_header("GONE.EXE");
    main.extended_headers.push_back(build_archive_record(record));
    sfx = write_sfx(dir.file("GONE.EXE"),
                    make_archive(main, {{stored_entry("README.TXT", to_bytes("hi\n")), to_bytes("hi\n")}}), DOZADAV_EXE);
    RunResult gone = run_in("gone", {"-y"});
    EXPECT_EQ(gone.exit_code, 11) << gone.out;
    EXPECT_NE(gone.out.find("Startup program SETUP\\GONE.EXE is missing"), std::string::npos) << gone.out;

    std::string bytes;
    {
        std::ifstream in(dir.file("SETUP.EXE"), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        bytes = ss.str();
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is started. Only the last 1000 bytes go, which leaves the program at the front able to
    // run and report the cut.
    std::ofstream(dir.file("CUT.EXE"), std::ios::binary) << bytes.substr(0, bytes.size() - 1000);
    sfx = dir.file("CUT.EXE");
    RunResult cut = run_in("cut", {"-y"});
    EXPECT_EQ(cut.exit_code, 10) << cut.out;
    EXPECT_NE(cut.out.find("is incomplete: the archive in it is cut short"), std::string::npos) << cut.out;
    // run_in has created the directory, so empty means that not even the first entry was
    // extracted.
    EXPECT_TRUE(fs::is_empty(dir.file("cut")));
}

}  // namespace
