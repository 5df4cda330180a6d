// Scenarios of the Windows host under wine: self-extractors made by obzpack
// --target windows, the same archive answered by the POSIX module and by the
// Windows one, sharing against another Windows program, the read-only
// attribute, the drive's own volume label, DOS device names, a directory
// swapped for a link by a Linux process while the module writes, and the
// retry dialogue fed by the fault seam with Windows error codes; damaged
// output removed whatever its attributes, and old files that a split file
// or a continuation would replace kept until the new one is whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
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

// A damaged new file goes, even when its entry makes it read-only.
TEST_F(WindowsHost, DamagedReadOnlyNewFileIsRemoved) {
    Bytes data = to_bytes("read only, damaged");
    HeaderFields entry = stored_entry("RO.TXT", data);
    entry.file_mode = 0x21;
    entry.file_crc ^= 1;
    std::string exe = sfx({{entry, data}});
    RunResult r = run(exe, {"-x", "-y", "out/"});
    EXPECT_EQ(r.exit_code, 3) << r.out;
    EXPECT_NE(r.out.find("CRC error!\n"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("out/RO.TXT"));
}

// A file split over two volumes over an existing file, which is also linked
// elsewhere: a bad first part leaves it as it was, a whole file replaces it;
// no temporary stays behind.
TEST_F(WindowsHost, SplitFileReplacesAnExistingFileOnlyWhenWhole) {
    const std::string data = "split data, first part | second part\n";
    const size_t cut = 12;
    for (bool bad_first : {true, false}) {
        SCOPED_TRACE(bad_first ? "bad first part" : "whole");
        Bytes first(data.begin(), data.begin() + static_cast<long>(cut));
        Bytes second(data.begin() + static_cast<long>(cut), data.end());
        HeaderFields a = stored_entry("BIG.BIN", first);
        a.flags |= 0x04;
        if (bad_first) a.file_crc ^= 1;
        HeaderFields b = stored_entry("BIG.BIN", second);
        b.flags |= 0x08;
        b.ext_position = static_cast<int32_t>(cut);
        HeaderFields main = main_header("SETUP.EXE");
        main.flags |= 0x04;
        std::string exe = write_sfx(dir.file("SETUP.EXE"), make_archive(main, {{a, first}}));
        Bytes last = make_archive(main_header("SETUP.EXE"), {{b, second}});
        dir.write("SETUP.E01", std::string(last.begin(), last.end()));
        fs::remove_all(dir.file("out"));
        fs::remove(dir.file("elsewhere"));
        dir.write("out/BIG.BIN", "the old file\n");
        ASSERT_EQ(link(dir.file("out/BIG.BIN").c_str(), dir.file("elsewhere").c_str()), 0);
        RunResult r = run(exe, {"-x", "-y", "out/"});
        EXPECT_EQ(r.exit_code, bad_first ? 3 : 0) << r.out;
        EXPECT_EQ(dir.read("out/BIG.BIN"), bad_first ? "the old file\n" : data) << r.out;
        EXPECT_EQ(dir.read("elsewhere"), "the old file\n");
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir.file("out"))) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"BIG.BIN"});
    }
}

// A lone continuation over a file with a second name: the copy takes the
// part, the other name keeps the old content.
TEST_F(WindowsHost, LoneContinuationDoesNotWriteThroughAHardLink) {
    Bytes data = to_bytes("from the archive, longer than the old content\n");
    HeaderFields entry = stored_entry("BIG.BIN", data);
    entry.flags |= 0x08;
    entry.ext_position = 0;
    std::string exe = sfx({{entry, data}});
    dir.write("out/BIG.BIN", "precious\n");
    set_mtime(dir.file("out/BIG.BIN"), local_time(2001, 5, 6, 7, 8, 10));
    ASSERT_EQ(link(dir.file("out/BIG.BIN").c_str(), dir.file("outside").c_str()), 0);
    RunResult r = run(exe, {"-x", "-y", "out/"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(dir.read("out/BIG.BIN"), "from the archive, longer than the old content\n");
    EXPECT_EQ(dir.read("outside"), "precious\n");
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
// DOS device names are the system's devices, as on DOS: an entry named NUL
// reaches the open, which refuses a device for a name from the archive and
// offers a new name; -wNUL writes every entry to the device.
TEST_F(WindowsHost, DeviceNamesReachTheOpenAndTheDevice) {
    Bytes data = to_bytes("not for the device\n");
    std::string exe = sfx({{stored_entry("NUL", data), data}, {stored_entry("KEEP.TXT", data), data}});
    RunResult offered = run(exe, {"-x", "-zm"}, "y\nNEW.TXT\n");
    EXPECT_NE(offered.out.find("Can't open NUL\nOK to extract to a new filename? "), std::string::npos)
        << offered.out;
    EXPECT_EQ(dir.read("NEW.TXT"), "not for the device\n") << offered.out;
    EXPECT_EQ(offered.exit_code, 0) << offered.out;

    RunResult device = run(exe, {"-x", "-y", "-wNUL"});
    EXPECT_EQ(device.out.find("Can't open"), std::string::npos) << device.out;
    EXPECT_NE(device.out.find("    2 file(s)\n"), std::string::npos) << device.out;
    EXPECT_EQ(device.exit_code, 0) << device.out;
    EXPECT_FALSE(dir.exists("NUL"));
    EXPECT_FALSE(dir.exists("nul"));
}

// The names in a directory (recursively, relative to it).
std::set<std::string> names_in(const std::string& root) {
    std::set<std::string> names;
    if (!fs::exists(fs::symlink_status(root))) return names;
    for (auto& e : fs::recursive_directory_iterator(root)) names.insert(fs::relative(e.path(), root).string());
    return names;
}

// The race of the POSIX walk's test, against the Windows walk: while x
// writes 5000 entries DOCS\Fnnnnn (each after an entry of another directory,
// so that DOCS is walked to again every time), a Linux process keeps
// exchanging out/DOCS with out/SWAP, a symbolic link to a directory outside
// the target. Nothing may land outside.
TEST_F(WindowsHost, DirectorySwappedForALinkWhileWritingLeadsNowhereOutside) {
    const int count = 5000;
    std::vector<std::pair<HeaderFields, Bytes>> entries;
    Bytes data = to_bytes("x");
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DOCS\\F%05d", i);
        entries.push_back({stored_entry(name, data), data});
        std::snprintf(name, sizeof name, "OTHER\\G%05d", i);
        entries.push_back({stored_entry(name, data), data});
    }
    std::string exe = sfx(entries);
    fs::create_directories(dir.file("outside"));
    fs::create_directories(dir.file("out/DOCS"));
    fs::create_directory_symlink("../outside", dir.file("out/SWAP"));

    pid_t swapper = fork();
    if (swapper == 0) {
        std::string a = dir.file("out/DOCS"), b = dir.file("out/SWAP");
        for (;;) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    }
    ASSERT_GT(swapper, 0);
    RunOptions options;
    options.cwd = dir.path;
    options.timeout_seconds = 280;
    RunResult r = run_program(exe, {"-x", "-y", "out/"}, options);
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);

    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_TRUE(names_in(dir.file("outside")).empty()) << names_in(dir.file("outside")).size() << " files outside";
    // Every DOCS entry is in the real directory, whichever name it has now,
    // or was refused with its reason.
    std::string real = fs::is_symlink(dir.file("out/DOCS")) ? dir.file("out/SWAP") : dir.file("out/DOCS");
    size_t written = names_in(real).size();
    size_t refused = 0;
    for (size_t at = r.out.find("Skipped DOCS\\F"); at != std::string::npos; at = r.out.find("Skipped DOCS\\F", at + 1))
        ++refused;
    EXPECT_EQ(written + refused, static_cast<size_t>(count)) << written << " written, " << refused << " refused";
    EXPECT_EQ(names_in(dir.file("out/OTHER")).size(), static_cast<size_t>(count));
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

// ---------------------------------------------------------------------------
// The console closed during an extraction: the control handler gets
// CTRL_CLOSE_EVENT, the run cleans up as after a break, and the process
// ends. wine delivers the event in no way of its own (a closed console
// window or terminal, or SIGHUP, ends a wine process without its handler),
// so the fault seam delivers it as the system does, on a thread of its own,
// once the console shows "Extracting BIG.BIN".
Bytes big_noise() {
    Bytes data(48 << 20);
    for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    return data;
}

TEST_F(WindowsHost, ConsoleClosedMidEntryLeavesNoUnfinishedOutput) {
    static const Bytes big = big_noise();
    Bytes small = to_bytes("done before");
    std::string exe = sfx({{stored_entry("FIRST.TXT", small), small}, {stored_entry("BIG.BIN", big), big}},
                          DOZADAV_FAULTY_EXE);
    for (bool replacing : {false, true}) {
        TempDir out;
        // An older BIG.BIN is replaced through a temporary of its own.
        if (replacing) {
            out.write("BIG.BIN", "the user's older file");
            set_mtime(out.file("BIG.BIN"), local_time(1990, 1, 1, 12, 0, 0));
        }
        FaultPlan plan("console-close=Extracting BIG.BIN");
        RunResult r = run(exe, {"-x", "-y", "-&b512", windows_path_of(out.path) + "\\"});
        EXPECT_NE(r.out.find("\nBreak signaled!\n"), std::string::npos) << r.out.substr(0, 600);
        EXPECT_EQ(r.exit_code, 2) << r.out.substr(0, 600);
        EXPECT_EQ(out.read("FIRST.TXT"), "done before");
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(out.path)) names.insert(e.path().filename().string());
        if (replacing) {
            EXPECT_EQ(names, (std::set<std::string>{"FIRST.TXT", "BIG.BIN"}));
            EXPECT_EQ(out.read("BIG.BIN"), "the user's older file");
        } else {
            EXPECT_EQ(names, (std::set<std::string>{"FIRST.TXT"}));
        }
    }
}

}  // namespace
