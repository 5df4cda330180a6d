// Output that stays where it belongs and never loses what was there: a
// directory swapped for a link while x runs, hard links planted in the
// target (for a new file and for a continuation), and replacements that
// fail half way (a CRC error, a full disk, a break) all leave everything
// outside the target and every old file as it was, with no temporary file
// behind. A damaged new file goes whatever its attributes; a -w output is
// written where the user said.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "host/host.h"
#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

// The names in a directory (recursively, relative to it).
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    if (!fs::exists(fs::symlink_status(dir))) return names;
    for (auto& e : fs::recursive_directory_iterator(dir))
        names.insert(fs::relative(e.path(), dir).string());
    return names;
}

Bytes filled(size_t size, char c) { return Bytes(size, static_cast<uint8_t>(c)); }

class SafeOutput : public ::testing::Test {
protected:
    TempDir dir;
    std::string sfx(const Bytes& archive) { return write_sfx(dir.file("TEST.EXE"), archive); }
    RunResult run(const std::string& exe, const std::vector<std::string>& args, RunOptions options = {}) {
        options.cwd = dir.path;
        return run_program(exe, args, options);
    }
};

// ---------------------------------------------------------------------------
// The race: while x writes 5000 entries DOCS\Fnnnnn (each after an entry of
// another directory, so that DOCS is walked to again every time), a second
// process keeps exchanging out/DOCS with out/SWAP, a symbolic link to a
// directory outside the target. Nothing may land outside.
TEST_F(SafeOutput, DirectorySwappedForALinkWhileWritingLeadsNowhereOutside) {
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
    std::string exe = sfx(make_archive(main_header(), entries));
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
    options.timeout_seconds = 240;
    RunResult r = run(exe, {"-x", "-y", "-i", "out/"}, options);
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
// A hard link planted in the target: the entry replaces the name in the
// target, the file outside keeps its content.
TEST_F(SafeOutput, HardLinkInTheTargetIsReplacedNotWrittenThrough) {
    Bytes data = to_bytes("from the archive\n");
    std::string exe = sfx(make_archive(main_header(), {{stored_entry("SECRET", data), data}}));
    dir.write("outside", "precious\n");
    fs::create_directories(dir.file("out"));
    ASSERT_EQ(link(dir.file("outside").c_str(), dir.file("out/SECRET").c_str()), 0);
    RunResult r = run(exe, {"-x", "-y", "out/"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(dir.read("outside"), "precious\n");
    EXPECT_EQ(dir.read("out/SECRET"), "from the archive\n");
    EXPECT_EQ(names_in(dir.file("out")), (std::set<std::string>{"SECRET"}));
}

// ---------------------------------------------------------------------------
// A continuation with no first part in this run (a set resumed later, or a
// lone continuation entry) appended to a file on disk: in place only when
// the file has no other name (a damaged part stays appended there, as the
// user agreed to the append); a file that is also linked elsewhere is
// copied and the copy takes its name once the part is whole, so that the
// other name keeps its content, and a damaged part leaves it as it was.
enum class Position { start, end, beyond_the_end };

struct ContinuationCase {
    const char* label;
    bool linked_outside;
    Position position;  // where the part goes in the old content
    bool bad_crc;
};

const ContinuationCase continuation_cases[] = {
    {"HardLinkAtPositionZero", true, Position::start, false},
    {"HardLinkAppended", true, Position::end, false},
    {"HardLinkBadCrc", true, Position::start, true},
    {"HardLinkShorterThanThePosition", true, Position::beyond_the_end, false},
    {"OneNameAppendedInPlace", false, Position::end, false},
    {"OneNameBadCrc", false, Position::end, true},
};

void PrintTo(const ContinuationCase& c, std::ostream* os) { *os << c.label; }

class LoneContinuation : public SafeOutput, public ::testing::WithParamInterface<ContinuationCase> {};

TEST_P(LoneContinuation, NeverWritesThroughAnotherName) {
    const ContinuationCase& c = GetParam();
    const std::string old = "precious\n";
    Bytes data = to_bytes("from the archive, longer than the old content\n");
    HeaderFields entry = stored_entry("BIG.BIN", data);
    entry.flags |= 0x08;
    entry.ext_position = c.position == Position::start ? 0
                         : c.position == Position::end ? static_cast<int32_t>(old.size())
                                                       : static_cast<int32_t>(old.size() + 1);
    if (c.bad_crc) entry.file_crc ^= 1;
    std::string exe = sfx(make_archive(main_header(), {{entry, data}}));
    dir.write("out/BIG.BIN", old);
    // The file's date is the entry's, so that -y appends.
    set_mtime(dir.file("out/BIG.BIN"), local_time(2001, 5, 6, 7, 8, 10));
    if (c.linked_outside) {
        ASSERT_EQ(link(dir.file("out/BIG.BIN").c_str(), dir.file("outside").c_str()), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(dir.file("out/BIG.BIN").c_str(), &before), 0);

    RunResult r = run(exe, {"-x", "-y", "out/"});
    bool beyond = c.position == Position::beyond_the_end;
    EXPECT_EQ(r.exit_code, beyond ? 2 : c.bad_crc ? 3 : 0) << r.out;
    if (beyond) {
        EXPECT_NE(r.out.find("Can't seek to position 10 in file"), std::string::npos) << r.out;
    }
    bool kept = (c.bad_crc && c.linked_outside) || beyond;
    std::string expected =
        kept ? old : (c.position == Position::end ? old : "") + std::string(data.begin(), data.end());
    EXPECT_EQ(dir.read("out/BIG.BIN"), expected) << r.out;
    if (c.linked_outside) {
        EXPECT_EQ(dir.read("outside"), old);
    }
    struct stat after;
    ASSERT_EQ(stat(dir.file("out/BIG.BIN").c_str(), &after), 0);
    // Appended in place, or kept: the same file. Replaced: another one.
    EXPECT_EQ(after.st_ino == before.st_ino, !c.linked_outside || kept);
    EXPECT_EQ(names_in(dir.file("out")), (std::set<std::string>{"BIG.BIN"}));
}

INSTANTIATE_TEST_SUITE_P(Table, LoneContinuation, ::testing::ValuesIn(continuation_cases),
                         [](const ::testing::TestParamInfo<ContinuationCase>& info) { return info.param.label; });

// A replacement takes over the old file's permission bits.
TEST_F(SafeOutput, ReplacementKeepsThePermissionsOfTheOldFile) {
    Bytes data = to_bytes("#!/bin/sh\necho new\n");
    HeaderFields entry = stored_entry("RUN.SH", data);
    entry.host_os = 2;
    std::string exe = sfx(make_archive(main_header(), {{entry, data}}));
    dir.write("out/RUN.SH", "#!/bin/sh\necho old\n");
    chmod(dir.file("out/RUN.SH").c_str(), 0750);
    RunResult r = run(exe, {"-x", "-y", "out/"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(dir.read("out/RUN.SH"), "#!/bin/sh\necho new\n");
    struct stat st;
    ASSERT_EQ(stat(dir.file("out/RUN.SH").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// ---------------------------------------------------------------------------
// Replacements that fail: the old file stays as it was, and nothing else is
// left in its directory.
struct FailureCase {
    const char* label;
    bool bad_crc;
    std::vector<std::string> switches;
    int64_t size_limit;   // -1: none
    const char* interrupt_after;  // "" = none
    int exit_code;        // -1: ended by SIGINT's default action is not expected either
    const char* message;
    bool old_kept;        // false: the damaged entry replaced it (-r)
};

const FailureCase failure_cases[] = {
    {"CrcError", true, {}, -1, "", 3, "CRC error!\n", true},
    {"CrcErrorUnderRecoverReplaces", true, {"-r"}, -1, "", 3, "CRC error!\n", false},
    {"FileSizeLimit", false, {}, 500000, "", 5, "Can't write file. Disk full?", true},
    {"FileSizeLimitUnderRecover", false, {"-r"}, 500000, "", 5, "Can't write file. Disk full?", true},
    {"Break", false, {}, -1, "Extracting", 2, "Break signaled!", true},
};

class FailedReplacement : public SafeOutput, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedReplacement, LeavesTheOldFileAndNoTemporary) {
    const FailureCase& c = GetParam();
    // Large enough that a break arrives while it is written.
    Bytes data = filled(c.interrupt_after[0] ? 60u << 20 : 2u << 20, 'n');
    HeaderFields entry = stored_entry("A.TXT", data);
    if (c.bad_crc) entry.file_crc ^= 1;
    std::string exe = sfx(make_archive(main_header(), {{entry, data}}));
    dir.write("out/A.TXT", "the old file\n");
    std::vector<std::string> args = {"-x", "-y"};
    for (const std::string& s : c.switches) args.push_back(s);
    args.push_back("out/");
    RunOptions options;
    options.file_size_limit = c.size_limit;
    options.interrupt_after = c.interrupt_after;
    RunResult r = run(exe, args, options);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    if (c.old_kept) {
        EXPECT_EQ(dir.read("out/A.TXT"), "the old file\n");
    } else {
        EXPECT_EQ(dir.read("out/A.TXT").size(), data.size());
    }
    EXPECT_EQ(names_in(dir.file("out")), (std::set<std::string>{"A.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Table, FailedReplacement, ::testing::ValuesIn(failure_cases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

// A new file that fails its CRC is removed, whatever DOS attributes its
// entry gives it (read-only ones too); with -r it stays, read-only where
// its entry says so.
TEST_F(SafeOutput, DamagedNewFileIsRemovedWhateverItsAttributes) {
    const int modes[] = {0x21, 0x01, 0x27, 0x20};
    std::vector<std::pair<HeaderFields, Bytes>> entries;
    Bytes data = to_bytes("damaged");
    for (int mode : modes) {
        HeaderFields e = stored_entry("M" + std::to_string(mode) + ".DAT", data);
        e.file_mode = static_cast<uint16_t>(mode);
        e.file_crc ^= 1;
        entries.push_back({e, data});
    }
    std::string exe = sfx(make_archive(main_header(), entries));
    RunResult r = run(exe, {"-x", "-y", "out/"});
    EXPECT_EQ(r.exit_code, 3) << r.out;
    EXPECT_EQ(count_of(r.out, "CRC error!\n"), std::size(modes)) << r.out;
    EXPECT_TRUE(names_in(dir.file("out")).empty()) << r.out;

    RunResult kept = run(exe, {"-x", "-y", "-r", "out/"});
    EXPECT_EQ(kept.exit_code, 3) << kept.out;
    for (int mode : modes) {
        HostFileInfo info;
        std::string name = "out/M" + std::to_string(mode) + ".DAT";
        ASSERT_EQ(host_file_info(dir.file(name), &info), 0) << name;
        EXPECT_EQ(info.dos_attributes & 0x01, mode & 0x01) << name;
    }
}

// A whole entry replaces the old file under its name.
TEST_F(SafeOutput, WholeReplacementTakesTheOldFilesPlace) {
    Bytes data = to_bytes("new content\n");
    std::string exe = sfx(make_archive(main_header(), {{stored_entry("A.TXT", data), data}}));
    dir.write("out/A.TXT", "the old file\n");
    RunResult r = run(exe, {"-x", "-y", "out/"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(dir.read("out/A.TXT"), "new content\n");
    EXPECT_EQ(mtime_of(dir.file("out/A.TXT")), local_time(2001, 5, 6, 7, 8, 10));
    EXPECT_EQ(names_in(dir.file("out")), (std::set<std::string>{"A.TXT"}));
}

// The attributes of DOS entries come back whole, whether or not they are the
// archive bit alone that a new file shows without any stored byte, and for a
// new file as for a replacement.
TEST_F(SafeOutput, DosAttributesComeBackOnNewAndReplacedFiles) {
    const int modes[] = {0x20, 0x00, 0x21, 0x22, 0x24, 0x27, 0x02};
    std::vector<std::pair<HeaderFields, Bytes>> entries;
    Bytes data = to_bytes("a");
    for (int mode : modes) {
        HeaderFields e = stored_entry("M" + std::to_string(mode) + ".DAT", data);
        e.file_mode = static_cast<uint16_t>(mode);
        entries.push_back({e, data});
    }
    std::string exe = sfx(make_archive(main_header(), entries));
    for (bool replace : {false, true}) {
        if (replace) {
            fs::remove_all(dir.file("out"));
            for (int mode : modes) dir.write("out/M" + std::to_string(mode) + ".DAT", "old");
        }
        RunResult r = run(exe, {"-x", "-y", "out/"});
        EXPECT_EQ(r.exit_code, 0) << r.out;
        for (int mode : modes) {
            HostFileInfo info;
            std::string name = "out/M" + std::to_string(mode) + ".DAT";
            ASSERT_EQ(host_file_info(dir.file(name), &info), 0) << name;
            EXPECT_EQ(info.dos_attributes, mode & 0x27) << name << (replace ? " replaced" : " new");
            EXPECT_EQ(dir.read(name), "a");
        }
    }
}

// What stands in a new file's place is found when the file is made: a
// directory and a pipe cannot be opened, a file is replaced, and the files
// after them come out as ever.
TEST_F(SafeOutput, DirectoryPipeAndFileInTheWayAreMetWhenTheFileIsMade) {
    std::vector<std::pair<HeaderFields, Bytes>> entries;
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"})
        entries.push_back({stored_entry(name, to_bytes(name)), to_bytes(name)});
    std::string exe = sfx(make_archive(main_header(), entries));
    fs::create_directories(dir.file("out/A.TXT"));
    ASSERT_EQ(mkfifo(dir.file("out/B.TXT").c_str(), 0644), 0);
    dir.write("out/C.TXT", "old");
    RunResult r = run(exe, {"-x", "-y", "out/"});
    EXPECT_NE(r.out.find("Can't open out/A.TXT\nSkipped A.TXT\nCan't open out/B.TXT\nSkipped B.TXT\n"
                         "Extracting C.TXT"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::is_directory(dir.file("out/A.TXT")));
    EXPECT_TRUE(fs::is_fifo(dir.file("out/B.TXT")));
    EXPECT_EQ(dir.read("out/C.TXT"), "C.TXT");
    EXPECT_EQ(dir.read("out/D.TXT"), "D.TXT");
    EXPECT_NE(r.out.find("Found     2 error(s)!"), std::string::npos) << r.out;
}

// A directory entry's attributes come back on a directory the run makes and
// on one that was there with other bits stored, plain ones included.
TEST_F(SafeOutput, DosAttributesComeBackOnNewAndExistingDirectories) {
    const int modes[] = {0x10, 0x12, 0x11, 0x30, 0x16};
    std::vector<std::pair<HeaderFields, Bytes>> entries;
    for (int mode : modes) {
        HeaderFields e = stored_entry("D" + std::to_string(mode), {});
        e.file_type = 3;
        e.file_mode = static_cast<uint16_t>(mode);
        entries.push_back({e, {}});
    }
    std::string exe = sfx(make_archive(main_header(), entries));
    for (bool existing : {false, true}) {
        if (existing) {
            fs::remove_all(dir.file("out"));
            for (int mode : modes) {
                std::string name = dir.file("out/D" + std::to_string(mode));
                fs::create_directories(name);
                ASSERT_EQ(host_set_attributes(name, static_cast<uint16_t>(mode ^ 0x06)), 0) << name;
            }
        }
        RunResult r = run(exe, {"-x", "-y", "out/"});
        EXPECT_EQ(r.exit_code, 0) << r.out;
        for (int mode : modes) {
            HostFileInfo info;
            std::string name = "out/D" + std::to_string(mode);
            ASSERT_EQ(host_file_info(dir.file(name), &info), 0) << name;
            EXPECT_EQ(info.dos_attributes, (mode & 0x27) | 0x10) << name << (existing ? " existing" : " new");
        }
    }
}

// ---------------------------------------------------------------------------
// Failures that used to end in "OK".

TEST_F(SafeOutput, WriteToAFailingDeviceIsADiskFull) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not writable for this user";
    Bytes data = filled(40000, 'd');
    std::string exe = sfx(make_archive(main_header(), {{stored_entry("DATA.BIN", data), data}}));
    RunResult r = run(exe, {"-y", "-w/dev/full"});
    EXPECT_EQ(r.exit_code, 5) << r.out;
    EXPECT_NE(r.out.find("Can't write file. Disk full?"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("OK"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------------------
// -w names the user's own output: it is opened where the user said, in
// place, through the user's own links, like a device would be. Neither a
// folder where no new file can be made nor a link stands in the way, and
// the link stays a link.

// Runs exe where the process can make no file in a folder without write
// permission: as an ordinary user that is so already; with root's rights
// the capabilities that override file permissions are dropped.
RunResult run_without_override(const std::string& exe, const std::vector<std::string>& args) {
    if (geteuid() != 0) return run_program(exe, args);
    std::vector<std::string> words = {"--bounding-set", "-dac_override,-dac_read_search,-fowner", "--inh-caps=-all",
                                      "--", exe};
    words.insert(words.end(), args.begin(), args.end());
    return run_program("/usr/bin/setpriv", words);
}

TEST_F(SafeOutput, WriteToAFileInAFolderWhereNothingCanBeMade) {
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without setpriv";
    Bytes data = to_bytes("from the archive\n");
    std::string exe = sfx(make_archive(main_header(), {{stored_entry("DATA.TXT", data), data}}));
    dir.write("locked/TARGET", "the old content, which is longer\n");
    ASSERT_EQ(chmod(dir.file("locked").c_str(), 0555), 0);
    RunResult r = run_without_override(exe, {"-y", "-w" + dir.file("locked/TARGET")});
    chmod(dir.file("locked").c_str(), 0755);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("OK        \n"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("locked/TARGET"), "from the archive\n");
    EXPECT_EQ(names_in(dir.file("locked")), (std::set<std::string>{"TARGET"}));
}

// The names in a directory itself, links not followed.
std::set<std::string> entries_of(const std::string& path) {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(path)) names.insert(e.path().filename().string());
    return names;
}

// Through the user's link to a file: the file gets the data, the link stays
// (a damaged entry written over a file that was there is not deleted under
// the user's name either).
TEST_F(SafeOutput, WriteToALinkWritesItsTargetAndKeepsTheLink) {
    for (bool bad_crc : {false, true}) {
        SCOPED_TRACE(bad_crc ? "bad CRC" : "whole");
        Bytes data = to_bytes("from the archive\n");
        HeaderFields entry = stored_entry("DATA.TXT", data);
        if (bad_crc) entry.file_crc ^= 1;
        std::string exe = sfx(make_archive(main_header(), {{entry, data}}));
        fs::remove_all(dir.file("real"));
        fs::remove_all(dir.file("mine"));
        dir.write("real/TARGET", "the old content\n");
        fs::create_directories(dir.file("mine"));
        fs::create_symlink(dir.file("real/TARGET"), dir.file("mine/LINK"));
        RunResult r = run(exe, {"-y", "-w" + dir.file("mine/LINK")});
        EXPECT_EQ(r.exit_code, bad_crc ? 3 : 0) << r.out;
        EXPECT_TRUE(fs::is_symlink(dir.file("mine/LINK")));
        EXPECT_EQ(fs::read_symlink(dir.file("mine/LINK")), dir.file("real/TARGET"));
        EXPECT_EQ(entries_of(dir.file("mine")), (std::set<std::string>{"LINK"}));
        EXPECT_EQ(entries_of(dir.file("real")), (std::set<std::string>{"TARGET"}));
        EXPECT_EQ(dir.read("real/TARGET"), "from the archive\n");
    }
}

// A new file that the creation mask leaves without write permission cannot
// be written: "Can't open", counted, and no empty read-only file is left.
TEST_F(SafeOutput, FileMadeWithoutWriteBitsIsRemovedAndCounted) {
    Bytes data = to_bytes("data\n");
    std::string exe = sfx(make_archive(main_header(), {{stored_entry("DATA.TXT", data), data}}));
    fs::create_directories(dir.file("out"));
    mode_t mask = ::umask(0222);
    RunResult r = run(exe, {"-x", "-y", "out/"});
    ::umask(mask);
    EXPECT_NE(r.out.find("Can't open out/DATA.TXT\n"), std::string::npos) << r.out;
    EXPECT_EQ(names_in(dir.file("out")), std::set<std::string>{}) << r.out;
    EXPECT_NE(r.exit_code, 0) << r.out;
}

TEST_F(SafeOutput, DirectoryThatCannotBeMadeIsSkippedAndCounted) {
    HeaderFields entry = stored_entry("BLOCK\\SUB", {});
    entry.file_type = 3;
    Bytes data = to_bytes("fine");
    std::string exe = sfx(make_archive(main_header(), {{entry, {}}, {stored_entry("FINE.TXT", data), data}}));
    dir.write("out/BLOCK", "a file in the way\n");
    RunResult r = run(exe, {"-x", "-y", "out/"});
    EXPECT_NE(r.out.find("Can't make directory out/BLOCK\nSkipped BLOCK\\SUB\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("BLOCK\\SUB  OK"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("out/FINE.TXT"), "fine");
    EXPECT_NE(r.out.find("Found     1 error(s)!"), std::string::npos) << r.out;
    EXPECT_NE(r.exit_code, 0);
}

}  // namespace
