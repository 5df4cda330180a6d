// Scenarios of the Windows host under wine: self-extractors made by obzpack
// --target windows, the same archive answered by the POSIX module and by the
// Windows one, sharing against another Windows program, the read-only
// attribute, the drive's own volume label, and the retry dialogue fed by the
// fault seam with Windows error codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Bytes bytes_of_file(const std::string& path) {
    std::string s = read_file(path);
    return Bytes(s.begin(), s.end());
}

// A tree of inputs, one for every method, packed once without a module.
struct Packed : ::testing::Test {
    TempDir dir;
    Bytes archive;

    void pack(int method) {
        std::string text;
        for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the notes\n";
        dir.write("in/notes.txt", text);
        dir.write("in/docs/readme.txt", "Read me\nplease\n");
        std::string binary;
        for (int i = 0; i < 30000; ++i) binary += static_cast<char>((i * 2654435761u) >> 13);
        dir.write("in/data/table.bin", binary);
        std::string out = dir.file("plain.obz");
        RunResult r = run_program(OBZPACK_EXE, {"-q", "--target", "windows", "--no-stub", "-m",
                                                std::to_string(method), "-t", "*.TXT", "-C", dir.file("in"),
                                                out, "notes.txt", "docs", "data"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        archive = bytes_of_file(out);
    }
};

// Progress fields ("\b\b\b\b\b 23%") step with the clock: they are taken out.
std::string without_progress(std::string text) {
    const std::string back(5, '\b');
    for (size_t at = text.find(back); at != std::string::npos; at = text.find(back, at)) {
        size_t end = at + 5;
        if (end + 5 <= text.size() && text[end + 4] == '%') end += 5;
        text.erase(at, end - at);
    }
    return text;
}

// The same archive behind each module: after the harness has undone the
// differences by design (own path, CR LF), both print the same.
TEST_F(Packed, ListsTestsAndExtractsAsThePosixModuleDoes) {
    for (int method = 0; method <= 3; ++method) {
        pack(method);
        fs::create_directories(dir.file("posix"));
        fs::create_directories(dir.file("win"));
        std::string posix = write_sfx(dir.file("posix/SETUP.EXE"), archive, DOZADAV_POSIX_EXE);
        std::string windows = write_sfx(dir.file("win/SETUP.EXE"), archive, DOZADAV_EXE);
        for (const char* command : {"-l", "-v", "-t"}) {
            RunResult p = run_program(posix, {command});
            RunResult w = run_program(windows, {command});
            std::string expect = p.out;
            // Only the own path differs: each module names its own file.
            for (size_t at = expect.find(posix); at != std::string::npos; at = expect.find(posix, at + 1))
                expect.replace(at, posix.size(), windows);
            EXPECT_EQ(without_progress(w.out), without_progress(expect)) << "method " << method << " " << command;
            EXPECT_EQ(p.exit_code, 0) << p.out;
            EXPECT_EQ(w.exit_code, 0) << w.out;
        }
        EXPECT_NE(run_program(windows, {"-t"}).out.find("Testing DATA\\TABLE.BIN"), std::string::npos);
    }
}

TEST_F(Packed, ExtractsDirectoriesWithXAndBareNamesWithE) {
    pack(1);
    std::string windows = write_sfx(dir.file("SETUP.EXE"), archive, DOZADAV_EXE);
    RunOptions options;
    options.cwd = dir.path;
    RunResult x = run_program(windows, {"-x", "-y", "x/"}, options);
    EXPECT_EQ(x.exit_code, 0) << x.out;
    // Upper-case names as DOS keeps them; text entries get CR LF on disk.
    EXPECT_EQ(dir.read("x/DOCS/README.TXT"), "Read me\r\nplease\r\n") << x.out;
    EXPECT_EQ(dir.read("x/DATA/TABLE.BIN"), dir.read("in/data/table.bin"));
    EXPECT_NE(x.out.find("Extracting DOCS\\README.TXT"), std::string::npos) << x.out;
    RunResult e = run_program(windows, {"-e", "-y", "e\\"}, options);
    EXPECT_EQ(e.exit_code, 0) << e.out;
    EXPECT_EQ(dir.read("e/README.TXT"), "Read me\r\nplease\r\n") << e.out;
    EXPECT_EQ(dir.read("e/TABLE.BIN"), dir.read("in/data/table.bin"));
    EXPECT_FALSE(dir.exists("e/DOCS/README.TXT"));
}

// obzpack.exe itself, run under wine, makes a self-extractor that the
// Windows module tests and extracts to the same bytes.
TEST_F(Packed, ObzpackExeMakesWindowsSelfExtractors) {
    pack(1);
    RunOptions options;
    options.cwd = dir.path;
    RunResult packed = run_program(OBZPACK_WINDOWS_EXE, {"-q", "--target", "windows", "-t", "*.TXT", "--stub",
                                                         windows_path_of(DOZADAV_EXE), "SETUP", "in"},
                                   options);
    ASSERT_EQ(packed.exit_code, 0) << packed.out << packed.err;
    std::string setup = dir.file("SETUP.EXE");
    RunResult t = run_program(setup, {"-t"}, options);
    EXPECT_EQ(t.exit_code, 0) << t.out;
    EXPECT_NE(t.out.find("Testing IN\\DATA\\TABLE.BIN"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("    6 file(s)\n"), std::string::npos) << t.out;
    RunResult x = run_program(setup, {"-x", "-y", "x/"}, options);
    EXPECT_EQ(x.exit_code, 0) << x.out;
    EXPECT_EQ(dir.read("x/IN/DATA/TABLE.BIN"), dir.read("in/data/table.bin"));
    EXPECT_EQ(dir.read("x/IN/DOCS/README.TXT"), "Read me\r\nplease\r\n");
}

// A game tree packed on Linux for Windows: its UTF-8 names come back as the
// same characters (upper-cased: "MÚSICA.TXT", which code page 437 lacks),
// and its links, which a Windows user usually cannot make, are stored as
// what they point to, each with a warning at pack time.
TEST_F(Packed, GameTreeForWindowsKeepsItsNamesAndStoresWhatLinksPointTo) {
    dir.write("game/m\xC3\xBAsica.txt", "la m\xC3\xBAsica\n");
    dir.write("game/levels/one.dat", "level one\n");
    fs::create_symlink("m\xC3\xBAsica.txt", dir.file("game/theme.txt"));
    fs::create_symlink("levels", dir.file("game/maps"));
    RunOptions options;
    options.cwd = dir.path;
    RunResult packed = run_program(OBZPACK_EXE, {"-q", "--target", "windows", "--stub", DOZADAV_EXE, "SETUP", "game"},
                                   options);
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    for (const char* link : {"game/maps", "game/theme.txt"})
        EXPECT_NE(packed.err.find(std::string("obzpack: warning: '") + link +
                                  "' is a symbolic link: what it points to is stored in its place\n"),
                  std::string::npos)
            << link << "\n" << packed.err;
    EXPECT_EQ(count_of(packed.err, "\n"), 2u) << packed.err;
    for (const char* module : {DOZADAV_EXE, DOZADAV_POSIX_EXE}) {
        SCOPED_TRACE(module);
        std::string setup = write_sfx(dir.file("SETUP.EXE"), [&] {
            Bytes whole = bytes_of_file(dir.file("SETUP.EXE"));
            Bytes module_bytes = bytes_of_file(DOZADAV_EXE);
            return Bytes(whole.begin() + static_cast<ptrdiff_t>(module_bytes.size()), whole.end());
        }(), module);
        fs::remove_all(dir.file("x"));
        RunResult x = run_program(setup, {"-x", "-y", "x/"}, options);
        EXPECT_EQ(x.exit_code, 0) << x.out;
        EXPECT_EQ(dir.read("x/GAME/M\xC3\x9ASICA.TXT"), "la m\xC3\xBAsica\n") << x.out;
        EXPECT_EQ(dir.read("x/GAME/THEME.TXT"), "la m\xC3\xBAsica\n") << x.out;
        EXPECT_EQ(dir.read("x/GAME/MAPS/ONE.DAT"), "level one\n") << x.out;
        EXPECT_EQ(dir.read("x/GAME/LEVELS/ONE.DAT"), "level one\n") << x.out;
        for (const char* made : {"x/GAME/THEME.TXT", "x/GAME/MAPS"})
            EXPECT_FALSE(fs::is_symlink(dir.file(made))) << made;
        EXPECT_NE(x.out.find("    7 file(s)"), std::string::npos) << x.out;
    }
}

// ---------------------------------------------------------------------------
struct WindowsHost : ::testing::Test {
    TempDir dir;

    std::string sfx(const std::vector<std::pair<HeaderFields, Bytes>>& entries,
                    const std::string& module = DOZADAV_EXE) {
        return write_sfx(dir.file("TEST.EXE"), make_archive(main_header(), entries), module);
    }
    RunResult run(const std::string& exe, const std::vector<std::string>& args, const std::string& input = "") {
        RunOptions options;
        options.cwd = dir.path;
        options.stdin_text = input;
        return run_program(exe, args, options);
    }
};

TEST_F(WindowsHost, FileHeldOpenWithoutSharingIsLeftAlone) {
    dir.write("out/DATA.BIN", "held by another program");
    Bytes data = to_bytes("new content");
    std::string exe = sfx({{stored_entry("DATA.BIN", data), data}});

    // The holder keeps the file open with share mode 0 until its input ends.
    int to_holder[2], from_holder[2];
    ASSERT_EQ(pipe(to_holder), 0);
    ASSERT_EQ(pipe(from_holder), 0);
    pid_t holder = fork();
    if (holder == 0) {
        dup2(to_holder[0], 0);
        dup2(from_holder[1], 1);
        close(to_holder[1]);
        close(from_holder[0]);
        exec_program(WIN_PROBE_EXE, {"hold", windows_path_of(dir.file("out/DATA.BIN"))});
    }
    close(to_holder[0]);
    close(from_holder[1]);
    char said[5] = {};
    ASSERT_EQ(read(from_holder[0], said, 4), 4);
    ASSERT_STREQ(said, "held");

    RunResult r = run(exe, {"-x", "-y", "out/"});

    close(to_holder[1]);
    close(from_holder[0]);
    waitpid(holder, nullptr, 0);
    EXPECT_NE(r.out.find("Can't open out/DATA.BIN"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("OK to retry"), std::string::npos) << r.out;  // no device error
    EXPECT_NE(r.exit_code, 0) << r.out;
    EXPECT_EQ(dir.read("out/DATA.BIN"), "held by another program");
}

TEST_F(WindowsHost, ReadOnlyAttributeIsSetAndKeptUnlessJ) {
    Bytes data = to_bytes("read only data");
    HeaderFields entry = stored_entry("RO.TXT", data);
    entry.file_mode = 0x21;
    std::string exe = sfx({{entry, data}});
    RunResult first = run(exe, {"-x", "-y", "out/"});
    ASSERT_EQ(first.exit_code, 0) << first.out;
    struct stat st;
    ASSERT_EQ(stat(dir.file("out/RO.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u) << "wine keeps the read-only attribute as missing write bits";

    chmod(dir.file("out/RO.TXT").c_str(), 0644);
    dir.write("out/RO.TXT", "old");
    chmod(dir.file("out/RO.TXT").c_str(), 0444);
    RunResult refused = run(exe, {"-x", "-y", "out/"});
    EXPECT_NE(refused.out.find("Can't open out/RO.TXT"), std::string::npos) << refused.out;
    EXPECT_EQ(dir.read("out/RO.TXT"), "old");

    RunResult forced = run(exe, {"-x", "-y", "-j", "out/"});
    EXPECT_EQ(forced.exit_code, 0) << forced.out;
    EXPECT_EQ(dir.read("out/RO.TXT"), "read only data");
}

// A drive letter of wine's own, mapped to a fresh directory, takes the label.
TEST_F(WindowsHost, VolumeLabelGoesToTheDrive) {
    const char* prefix = std::getenv("WINEPREFIX");
    ASSERT_NE(prefix, nullptr);
    std::string drive = std::string(prefix) + "/dosdevices/m:";
    fs::remove(drive);
    fs::create_directories(dir.file("drive"));
    fs::create_directory_symlink(dir.file("drive"), drive);
    HeaderFields label = stored_entry("MYDISK", Bytes{});
    label.file_type = 4;
    std::string exe = sfx({{label, Bytes{}}});
    RunResult r = run(exe, {"-x", "-y", "-$", "M:\\"});
    RunResult vol = run_program(WIN_PROBE_EXE, {"label", "M:\\"});
    fs::remove(drive);
    // The label goes to the drive itself, never to a file.
    EXPECT_FALSE(dir.exists("drive/.volume-label"));
    EXPECT_FALSE(dir.exists(".volume-label"));
    EXPECT_NE(r.out.find("Extracting MYDISK"), std::string::npos) << r.out;
    if (vol.exit_code != 0)
        GTEST_SKIP() << "wine keeps no volume label for a drive mapped to a directory (GetVolumeInformationW "
                        "fails on it), so the label cannot be read back; the module said:\n"
                     << r.out;
    EXPECT_NE(r.out.find("OK        \n"), std::string::npos) << r.out;
    EXPECT_EQ(vol.out, "MYDISK\n");
}

// Names are bytes of the OEM code page (437 in wine's default setting):
// 0x84 is a-umlaut, whose upper case 0x8E the country case map gives to x;
// e keeps the stored case. wine writes the Unix name in UTF-8.
TEST_F(WindowsHost, OemNamesAreConvertedAndUpperCasedByTheCountryMap) {
    Bytes data = to_bytes("umlaut");
    std::string exe = sfx({{stored_entry("m\x84rz.txt", data), data}});
    RunResult x = run(exe, {"-x", "-y", "x/"});
    EXPECT_EQ(x.exit_code, 0) << x.out;
    EXPECT_EQ(dir.read("x/M\xC3\x84RZ.TXT"), "umlaut") << x.out;
    RunResult e = run(exe, {"-e", "-y", "e/"});
    EXPECT_EQ(e.exit_code, 0) << e.out;
    EXPECT_EQ(dir.read("e/m\xC3\xA4rz.txt"), "umlaut") << e.out;
}

// ---------------------------------------------------------------------------
// The retry dialogue: Windows error codes from the fault seam.
struct FaultPlan {
    explicit FaultPlan(const std::string& plan) { setenv("DOZADAV_FAULTS", plan.c_str(), 1); }
    ~FaultPlan() { unsetenv("DOZADAV_FAULTS"); }
};

struct RetryCase {
    const char* label;
    const char* plan;
    const char* keys;
    const char* dialogue;  // "" when no question may come
    const char* outcome;
    int exit_code;
};

const std::string q = "OK to retry (y/n)? ";
const RetryCase retry_cases[] = {
    {"WriteFaultRetried", "write:ERROR_WRITE_FAULT:1", "y", "\nWrite fault writing drive Z\n", "OK        \n", 0},
    {"WriteProtectFailed", "write:ERROR_WRITE_PROTECT:1", "n", "\nWrite protect error writing drive Z\n",
     "\nCan't write file. Disk full?\n", 5},
    {"NotReadyOnOpenRetried", "open:ERROR_NOT_READY:1:1", "y", "\nNot ready writing drive Z\n", "OK        \n", 0},
    {"ReadFaultRetried", "read:ERROR_READ_FAULT:1", "y", "\nRead fault reading drive Z\n", "OK        \n", 0},
    {"GeneralFailureQuit", "write:ERROR_GEN_FAILURE:1", "q", "\nGeneral failure writing drive Z\n", "", 2},
    // A full disk is no device error: the callers' own message, no question.
    {"DiskFullNotAsked", "write:ERROR_DISK_FULL:1", "", "", "\nCan't write file. Disk full?\n", 5},
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.label; }

class RetryDialogue : public WindowsHost, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryDialogue, AsksAndActsAsAnswered) {
    const RetryCase& c = GetParam();
    Bytes data = to_bytes("payload for the dialogue");
    std::string exe = sfx({{stored_entry("DATA.BIN", data), data}}, DOZADAV_FAULTY_EXE);
    FaultPlan plan(c.plan);
    RunResult r = run(exe, {"-x", "-y", "out/"}, c.keys);
    if (*c.dialogue) {
        EXPECT_NE(r.out.find(std::string(c.dialogue) + q + c.keys + "\n"), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.out.find(q), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find(c.outcome), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    if (c.exit_code == 0) {
        EXPECT_EQ(dir.read("out/DATA.BIN"), "payload for the dialogue");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RetryDialogue, ::testing::ValuesIn(retry_cases),
                         [](const ::testing::TestParamInfo<RetryCase>& info) { return info.param.label; });

}  // namespace
