// Installers and downloads: the startup program that a self-extractor runs
// after a complete extraction (obzpack --run), the volume check that keeps a
// cut or damaged volume from being extracted, and obzpack's own look inside
// (-l, --test) and new stub (--restub) for plain archives and DOS
// self-extractors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "format/archive_record.h"
#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// An installer: setup.sh writes its arguments and working directory into
// MARKER and returns 7; docs/readme.txt comes along.
struct Installer : ::testing::Test {
    TempDir dir;
    std::string sfx;

    void SetUp() override {
        dir.write("in/setup.sh", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > MARKER\npwd >> MARKER\n"
                                 "echo installing\nexit 7\n");
        ::chmod(dir.file("in/setup.sh").c_str(), 0755);
        dir.write("in/docs/readme.txt", "Read me\n");
        sfx = pack({"--run", "setup.sh", "--run-arg", "two words", "--run-arg", "--flag"});
    }

    std::string pack(std::vector<std::string> options, const std::string& name = "pkg.run") {
        std::vector<std::string> args{"-q", "-C", dir.file("in")};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {dir.file(name), "setup.sh", "docs"});
        RunResult r = run_program(OBZPACK_EXE, args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return dir.file(name);
    }

    RunResult run_in(const std::string& sub, const std::vector<std::string>& args) {
        fs::create_directories(dir.file(sub));
        RunOptions o;
        o.cwd = dir.file(sub);
        return run_program(sfx, args, o);
    }
};

TEST_F(Installer, RunsFromTheTargetDirectoryAndGivesItsExitCode) {
    // In the current directory, and into a target directory named first.
    for (auto [cwd, args, where] : std::vector<std::tuple<std::string, std::vector<std::string>, std::string>>{
             {"a", {"-y"}, "a"}, {"b", {"-y", "dest/"}, "b/dest"}, {"c", {"-x", "-y"}, "c"}}) {
        RunResult r = run_in(cwd, args);
        EXPECT_EQ(r.exit_code, 7) << r.out;
        EXPECT_EQ(file_text(dir.file(where + "/MARKER")),
                  std::string("[two words]\n[--flag]\n").append(fs::canonical(dir.file(where)).string()).append("\n"));
        // The line naming it comes after the totals and before its own output.
        size_t totals = r.out.find("    3 file(s)\n"), line = r.out.find("Starting setup.sh \"two words\" --flag\n");
        ASSERT_NE(line, std::string::npos) << r.out;
        EXPECT_LT(totals, line);
        EXPECT_LT(line, r.out.find("installing\n"));
    }
}

TEST_F(Installer, CommandEFindsTheProgramUnderItsBareName) {
    dir.write("in/bin/go.sh", "#!/bin/sh\necho went > MARKER\nexit 0\n");
    ::chmod(dir.file("in/bin/go.sh").c_str(), 0700);
    RunResult p = run_program(OBZPACK_EXE, {"-q", "-C", dir.file("in"), "--run", "bin/go.sh", dir.file("e.run"), "bin"});
    ASSERT_EQ(p.exit_code, 0) << p.err;
    sfx = dir.file("e.run");
    RunResult r = run_in("e", {"-e", "-y"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(file_text(dir.file("e/MARKER")), "went\n");
    EXPECT_NE(r.out.find("Starting bin\\go.sh\n"), std::string::npos) << r.out;
}

TEST_F(Installer, NeverRunsOutsideACompleteUnselectedExtraction) {
    struct Case {
        const char* why;
        std::vector<std::string> args;
        int exit_code;
    };
    const std::vector<Case> cases = {
        {"list", {"-l"}, 0},
        {"verbose list", {"-v"}, 0},
        {"test", {"-t"}, 0},
        {"-k", {"-y", "-k"}, 0},
        {"a name selected", {"-y", "setup.sh"}, 0},
        {"a pattern selected", {"-y", "*.*"}, 0},
        {"-w", {"-y", "-wout.bin", "setup.sh"}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string sub = std::string("case").append(std::to_string(n++));
        RunResult r = run_in(sub, c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.why << "\n" << r.out;
        EXPECT_FALSE(dir.exists(sub + "/MARKER")) << c.why;
        EXPECT_EQ(r.out.find("Starting"), std::string::npos) << c.why;
        // The listing shows what would run.
        bool listing = c.args[0] == "-l" || c.args[0] == "-v";
        EXPECT_EQ(r.out.find("Startup program: setup.sh \"two words\" --flag\n") != std::string::npos, listing)
            << c.why << "\n" << r.out;
    }
    // An entry that fails its CRC check: exit 3, nothing started.
    sfx = pack({"--run", "setup.sh", "--no-volume-check", "-m", "0"}, "bad.run");
    std::string bytes = file_text(sfx);
    size_t at = bytes.rfind("Read me");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'X';
    write_file(sfx, bytes);
    RunResult r = run_in("crc", {"-y"});
    EXPECT_EQ(r.exit_code, 3) << r.out;
    EXPECT_FALSE(dir.exists("crc/MARKER"));
    EXPECT_EQ(r.out.find("Starting"), std::string::npos);
}

TEST_F(Installer, HelpScreenSaysThatKSkipsIt) {
    RunResult r = run_program(sfx, {"-?"});
    EXPECT_NE(r.out.find("-k\n(or naming files to extract) skips it"), std::string::npos) << r.out;
}

TEST_F(Installer, MissingOrUnstartableProgramIsAnErrorOfItsOwn) {
    // Named in the record but not in the archive (another packer's doing).
    ArchiveRecord record;
    record.program = "SETUP\\GONE.SH";
    HeaderFields main = main_header("GONE.RUN");
    main.extended_headers.push_back(build_archive_record(record));
    sfx = write_sfx(dir.file("gone.run"), make_archive(main, {{stored_entry("README.TXT", to_bytes("hi\n")), to_bytes("hi\n")}}));
    RunResult gone = run_in("gone", {"-y"});
    EXPECT_EQ(gone.exit_code, 11) << gone.out;
    EXPECT_NE(gone.out.find("\nStartup program SETUP\\GONE.SH is missing\n"), std::string::npos) << gone.out;

    // A directory, and a file without its exec bit.
    record.program = "SETUP";
    main.extended_headers = {build_archive_record(record)};
    HeaderFields d = stored_entry("SETUP", {});
    d.file_type = 3;
    sfx = write_sfx(dir.file("dir.run"), make_archive(main, {{d, {}}}));
    RunResult directory = run_in("dir", {"-y"});
    EXPECT_EQ(directory.exit_code, 12) << directory.out;
    EXPECT_NE(directory.out.find("\nCan't start SETUP\n"), std::string::npos) << directory.out;

    ::chmod(dir.file("in/setup.sh").c_str(), 0644);
    sfx = pack({"--run", "setup.sh"}, "noexec.run");
    RunResult noexec = run_in("noexec", {"-y"});
    EXPECT_EQ(noexec.exit_code, 12) << noexec.out;
    EXPECT_NE(noexec.out.find("\nCan't start setup.sh\n"), std::string::npos) << noexec.out;
    EXPECT_FALSE(dir.exists("noexec/MARKER"));
}

TEST_F(Installer, ControlCharactersAreShownMaskedBeforeItRuns) {
    ArchiveRecord record;
    record.program = "RUN.SH";
    record.arguments = {"\x1b]0;owned\x07", "line\nforged"};
    HeaderFields main = main_header("MASK.RUN");
    main.extended_headers.push_back(build_archive_record(record));
    sfx = write_sfx(dir.file("mask.run"), make_archive(main, {{stored_entry("RUN.SH", to_bytes("#!/bin/sh\n")), to_bytes("#!/bin/sh\n")}}));
    RunResult v = run_in("v", {"-v"});
    EXPECT_NE(v.out.find("Startup program: RUN.SH ?]0;owned? line?forged\n"), std::string::npos) << v.out;
    // Stored without a POSIX record, the file has no exec bit: named, then refused.
    RunResult x = run_in("x", {"-y"});
    EXPECT_NE(x.out.find("Starting RUN.SH ?]0;owned? line?forged\n"), std::string::npos) << x.out;
    EXPECT_EQ(x.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(x.exit_code, 12) << x.out;
}

TEST_F(Installer, ObzpackRefusesAProgramThatIsNotPacked) {
    for (auto [options, code, text] : std::vector<std::tuple<std::vector<std::string>, int, std::string>>{
             {{"--run", "nothere.sh"}, 3, "the startup program 'nothere.sh' is not among the packed files"},
             {{"--run", "docs"}, 3, "the startup program 'docs' is not among the packed files"},
             {{"--run-arg", "x"}, 2, "--run-arg needs --run"}}) {
        std::vector<std::string> args{"-q", "-C", dir.file("in")};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {dir.file("refused.run"), "setup.sh", "docs"});
        RunResult r = run_program(OBZPACK_EXE, args);
        EXPECT_EQ(r.exit_code, code) << r.err;
        EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
        EXPECT_FALSE(dir.exists("refused.run"));
    }
}

TEST_F(Installer, DamagedRecordIsIgnoredWithAWarningAndNothingRuns) {
    Bytes record = build_archive_record(ArchiveRecord{false, 0, 0, "README.TXT", {}});
    record[4] = 9;  // a version no reader knows
    HeaderFields main = main_header("WARN.RUN");
    main.extended_headers.push_back(record);
    sfx = write_sfx(dir.file("warn.run"), make_archive(main, {{stored_entry("README.TXT", to_bytes("hi\n")), to_bytes("hi\n")}}));
    RunResult r = run_in("warn", {"-y"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("Warning! Damaged archive record ignored\n"), std::string::npos) << r.out;
    EXPECT_EQ(file_text(dir.file("warn/README.TXT")), "hi\n");
    EXPECT_EQ(r.out.find("Starting"), std::string::npos);
}

// A download cut short, a byte changed, a signature appended.
TEST_F(Installer, VolumeCheckStopsCutAndDamagedVolumesBeforeAnyWrite) {
    const std::string good = file_text(sfx);
    struct Case {
        const char* why;
        std::string bytes;
        int exit_code;
        const char* message;  // "" = none
    };
    std::string changed = good;
    changed[changed.size() - 30] ^= 0x20;
    const std::vector<Case> cases = {
        {"cut short", good.substr(0, good.size() - 9), 10, "is incomplete: the archive in it is cut short\n"},
        {"cut in the middle", good.substr(0, good.size() - 60), 10, "is incomplete: the archive in it is cut short\n"},
        {"a byte changed", changed, 10, "is damaged: it differs from the archive that was packed\n"},
        {"trailing bytes", good + std::string(4096, '\0') + "certificate", 7, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string sub = std::string("v").append(std::to_string(n++));
        write_file(sfx, c.bytes);
        RunResult x = run_in(sub, {"-y"});
        EXPECT_EQ(x.exit_code, c.exit_code) << c.why << "\n" << x.out;
        if (*c.message) {
            EXPECT_NE(x.out.find(std::string("\n").append(sfx).append(" ").append(c.message)), std::string::npos) << c.why << "\n" << x.out;
            EXPECT_TRUE(fs::is_empty(dir.file(sub))) << c.why;  // nothing written
            EXPECT_EQ(x.out.find("Extracting"), std::string::npos) << c.why;
        } else {
            EXPECT_TRUE(dir.exists(sub + "/MARKER")) << c.why;
        }
        RunResult t = run_program(sfx, {"-t"});
        EXPECT_EQ(t.exit_code, *c.message ? 10 : 0) << c.why << "\n" << t.out;
        if (*c.message) {
            EXPECT_NE(t.out.find(c.message), std::string::npos) << c.why;
        }
    }
    // -r goes on: what can be read is written, the code says what happened.
    write_file(sfx, changed);
    RunResult r = run_in("recover", {"-y", "-r"});
    EXPECT_EQ(r.exit_code, 10) << r.out;
    EXPECT_NE(r.out.find("is damaged"), std::string::npos);
    EXPECT_TRUE(dir.exists("recover/setup.sh"));
    EXPECT_FALSE(dir.exists("recover/MARKER"));
}

TEST_F(Installer, LaterVolumesAreCheckedEachBeforeItsOwnEntries) {
    std::string big;
    for (int i = 0; i < 6000; ++i) big += static_cast<char>((i * 2654435761u) >> 11);
    dir.write("in/docs/big.bin", big);
    RunResult p = run_program(OBZPACK_EXE, {"-q", "-m", "0", "-v", "4k", "-C", dir.file("in"), dir.file("SET.EXE"), "setup.sh", "docs"});
    ASSERT_EQ(p.exit_code, 0) << p.err;
    sfx = dir.file("SET.EXE");
    // The last volume is cut short: the volumes before it are extracted.
    ASSERT_TRUE(dir.exists("SET.E02"));
    ASSERT_FALSE(dir.exists("SET.E03"));
    std::string last = file_text(dir.file("SET.E02"));
    write_file(dir.file("SET.E02"), last.substr(0, last.size() - 5));
    RunResult r = run_in("out", {"-y"});
    EXPECT_EQ(r.exit_code, 10) << r.out;
    EXPECT_NE(r.out.find("Extracting"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(dir.file("SET.E02") + " is incomplete"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Extracting", r.out.find(" is incomplete")), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("out/MARKER"));
}

// A DOS self-extractor: an MZ image of three pages, then an archive split
// over volumes as a DOS packer writes it (no archive record).
struct DosSet : ::testing::Test {
    TempDir dir;
    std::string mz;

    void SetUp() override {
        mz.assign(1124, '\0');
        mz[0] = 'M', mz[1] = 'Z', mz[2] = 100, mz[4] = 3;
        std::string big;
        for (int i = 0; i < 9000; ++i) big += static_cast<char>((i * 2654435761u) >> 9);
        dir.write("in/DATA.BIN", big);
        dir.write("in/README.TXT", "Read me\r\n");
        RunResult p = run_program(OBZPACK_EXE, {"-q", "-u", "-m", "0", "--no-stub", "--no-volume-check", "-v", "5k",
                                                "-C", dir.file("in"), dir.file("GAME.EXE"), "README.TXT", "DATA.BIN"});
        ASSERT_EQ(p.exit_code, 0) << p.err;
        write_file(dir.file("GAME.EXE"), mz + file_text(dir.file("GAME.EXE")));
    }
};

TEST_F(DosSet, ObzpackListsAndTestsWithTheModulesOwnOutput) {
    RunResult l = run_program(OBZPACK_EXE, {"-l", dir.file("GAME.EXE")});
    EXPECT_EQ(l.exit_code, 0) << l.out << l.err;
    EXPECT_NE(l.out.find(std::string("Processing archive: ").append(dir.file("GAME.EXE")).append("\n")), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("001) README.TXT\n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("    2 files "), std::string::npos) << l.out;  // the first volume's totals
    for (auto words : {std::vector<std::string>{"--test", dir.file("GAME.EXE")},
                       std::vector<std::string>{"-t", dir.file("GAME.EXE")}}) {
        RunResult t = run_program(OBZPACK_EXE, words);
        EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
        EXPECT_NE(t.out.find("Testing README.TXT"), std::string::npos) << t.out;
        EXPECT_NE(t.out.find("Testing DATA.BIN"), std::string::npos) << t.out;
    }
    // A damaged volume shows in --test as in the module's own t.
    std::string bytes = file_text(dir.file("GAME.EXE"));
    bytes[bytes.size() - 100] ^= 1;
    write_file(dir.file("GAME.EXE"), bytes);
    RunResult bad = run_program(OBZPACK_EXE, {"--test", dir.file("GAME.EXE")});
    EXPECT_EQ(bad.exit_code, 3) << bad.out;
    EXPECT_NE(bad.out.find("CRC error!"), std::string::npos) << bad.out;
}

TEST_F(DosSet, RestubMakesANativeSelfExtractorAndLeavesTheVolumesAlone) {
    std::vector<std::string> volumes;
    for (const auto& e : fs::directory_iterator(dir.path))
        if (e.path().filename().string().rfind("GAME.E", 0) == 0 && e.path().filename() != "GAME.EXE")
            volumes.push_back(e.path().string());
    ASSERT_GE(volumes.size(), 1u);
    std::vector<std::string> before;
    for (const auto& v : volumes) before.push_back(file_text(v));
    const std::string archive = file_text(dir.file("GAME.EXE")).substr(mz.size());

    RunResult re = run_program(OBZPACK_EXE, {"-q", "--restub", dir.file("GAME.EXE")});
    ASSERT_EQ(re.exit_code, 0) << re.err;
    EXPECT_EQ(file_text(dir.file("GAME.EXE")), file_text(DOZADAV_EXE) + archive);
    for (size_t i = 0; i < volumes.size(); ++i) EXPECT_EQ(file_text(volumes[i]), before[i]) << volumes[i];
    fs::create_directories(dir.file("out"));
    RunOptions o;
    o.cwd = dir.file("out");
    RunResult x = run_program(dir.file("GAME.EXE"), {"-y"}, o);
    EXPECT_EQ(x.exit_code, 0) << x.out;
    EXPECT_EQ(file_text(dir.file("out/DATA.BIN")), file_text(dir.file("in/DATA.BIN")));

    // To another file, and a file that holds no archive.
    RunResult copy = run_program(OBZPACK_EXE, {"-q", "--restub", "--no-stub", dir.file("GAME.EXE"), dir.file("PLAIN.OBZ")});
    EXPECT_EQ(copy.exit_code, 0) << copy.err;
    EXPECT_EQ(file_text(dir.file("PLAIN.OBZ")), archive);
    RunResult none = run_program(OBZPACK_EXE, {"-q", "--restub", dir.file("in/README.TXT"), dir.file("X.EXE")});
    EXPECT_EQ(none.exit_code, 3);
    EXPECT_NE(none.err.find("holds no OBZ archive"), std::string::npos) << none.err;
    EXPECT_FALSE(dir.exists("X.EXE"));
}

TEST_F(Installer, ObzpackListsAPlainArchiveWithItsStartupProgram) {
    RunResult p = run_program(OBZPACK_EXE, {"-q", "--no-stub", "--run", "setup.sh", "-C", dir.file("in"),
                                            dir.file("plain.obz"), "setup.sh", "docs"});
    ASSERT_EQ(p.exit_code, 0) << p.err;
    RunResult l = run_program(OBZPACK_EXE, {"--list", dir.file("plain.obz")});
    EXPECT_EQ(l.exit_code, 0) << l.out;
    EXPECT_NE(l.out.find("Startup program: setup.sh\n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("003) docs\\readme.txt\n"), std::string::npos) << l.out;
    RunResult t = run_program(OBZPACK_EXE, {"--test", dir.file("plain.obz")});
    EXPECT_EQ(t.exit_code, 0) << t.out;
    EXPECT_NE(t.out.find("    3 file(s)\n"), std::string::npos) << t.out;
    EXPECT_FALSE(dir.exists("MARKER"));
}

}  // namespace
