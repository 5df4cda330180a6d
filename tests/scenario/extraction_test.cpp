// Extraction (e and x) as users meet it: archives made by obzpack or built
// by hand, the real module run in a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>

#include "support/harness.h"
#include "support/pty.h"

namespace fs = std::filesystem;

namespace {

// Looks at the permission bits themselves instead of trying access(), which grants root writing
// whatever the bits say. A single write bit, of owner, group or others, is enough for true. A
// missing file gives false, the same answer as a read-only one, so a test of the false case has to
// show by other means that the file exists.
bool is_writable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// A name filled with blanks to the width of the status lines.
std::string shown(const std::string& name) {
    // The search starts at index 1, so a leading backslash does not widen the column, and neither
    // does a forward slash. "PLAIN.BIN" (9 characters) gets 4 blanks up to 13;
    // "out/docs\readme.txt" (19) gets 7 up to 26.
    size_t width = name.find('\\', 1) == std::string::npos ? 13 : 26;
    // A name as long as the column or longer comes back as it is, which also keeps the unsigned
    // subtraction from wrapping to a huge count of blanks.
    return name.size() >= width ? name : name + std::string(width - name.size(), ' ');
}

// Gives what a text entry should look like on disk: "a\nb" (3 bytes) becomes "a\r\nb" (4). A CR
// already in the text is not looked at, so CR LF would come out as CR CR LF; the callers pass text
// with bare LFs.
std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The same size and seed give the same bytes on each call, since the standard fixes the sequence
// of mt19937. A test can therefore compare output with a second copy, and a failure can be
// repeated.
Bytes mixed_data(size_t size, unsigned seed) {
    // Runs of text and of noise, so that every method finds matches and
    // literals.
    std::mt19937 rng(seed);
    Bytes data;
    const std::string words = "the quick brown fox jumps over the lazy dog ";
    while (data.size() < size) {
        // Two rounds in three add up to 200 characters drawn at random from the phrase, the third
        // up to 100 bytes of any value. The inner loops check the size too, so the result has
        // exactly size bytes and does not overrun by part of a round.
        if (rng() % 3) {
            for (int i = 0; i < 200 && data.size() < size; ++i) data.push_back(static_cast<uint8_t>(words[rng() % words.size()]));
        } else {
            for (int i = 0; i < 100 && data.size() < size; ++i) data.push_back(static_cast<uint8_t>(rng()));
        }
    }
    return data;
}

std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Base of the fixtures below. GoogleTest makes a new object for each test, so the temporary
// directory is not shared between tests and files left by one cannot satisfy the checks of
// another.
class Extraction : public ::testing::Test {
protected:
    TempDir dir;
    RunResult run(const std::string& sfx, const std::vector<std::string>& args, RunOptions options = {}) {
        // A caller that sets no directory runs in the temporary one, so relative arguments such as
        // "out/" land where dir.read and dir.exists look. The options are a copy; the caller's own
        // stay as they were.
        if (options.cwd.empty()) options.cwd = dir.path;
        return run_program(sfx, args, options);
    }
    // The module has one fixed name per test directory, beside which entries land when no output
    // directory is given. A test needing two archives at once must write the second under another
    // name.
    std::string sfx(const Bytes& archive) { return write_sfx(dir.file("TEST.EXE"), archive); }
};

// ---------------------------------------------------------------------------
// Round trips through the packer.

struct PackCase {
    // Becomes the last part of the test's name through the lambda given to
    // INSTANTIATE_TEST_SUITE_P, so it must be unique in the table and hold no blanks or
    // punctuation, which GoogleTest refuses there.
    const char* label;
    const char* method;
    const char* password;  // "" = none
};

// The garbled cases extract with the same password they were packed with, so the results expected
// are those of the plain cases. A wrong password is tested separately below.
const PackCase pack_cases[] = {
    {"Stored", "0", ""},
    {"Method1", "1", ""},
    {"Method2", "2", ""},
    {"Method3", "3", ""},
    {"Method1Garbled", "1", "Sesame"},
    {"StoredGarbled", "0", "Sesame"},
};

// GoogleTest finds this by argument-dependent lookup and prints the label for the parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const PackCase& c, std::ostream* os) { *os << c.label; }

class PackerRoundTrip : public Extraction, public ::testing::WithParamInterface<PackCase> {
protected:
    // Holds an empty line and ends without a line end, so an extractor that drops empty lines or
    // adds a final CR LF would be caught.
    const std::string readme = "first line\nsecond line\n\nlast line without end";
    Bytes big = mixed_data(300000, 11);
    // DOS times count in steps of two seconds, so the seconds here and in the two times below are
    // even; an odd one could not come back unchanged and the comparison of times would fail.
    const time_t big_time = local_time(1999, 12, 31, 23, 59, 58);
    const time_t readme_time = local_time(2004, 2, 29, 12, 0, 0);
    const time_t ro_time = local_time(1990, 1, 2, 3, 4, 6);

    // Builds the source tree, packs it with the method and password of the current case and
    // returns the path of the module. Both tests of this fixture start from it, so a change of the
    // tree has to be followed in the expectations of both.
    std::string pack() {
        dir.write("src/big.bin", as_string(big));
        dir.write("src/docs/readme.txt", readme);
        dir.write("src/docs/sub/empty.dat", "");
        dir.write("src/ro.dat", "read only");
        fs::create_directories(dir.file("src/emptydir"));
        // The times are set after the contents, since writing a file moves its modification time
        // to now. The chmod comes last for a like reason: a file without write bits could not be
        // opened for writing by an ordinary user.
        set_mtime(dir.file("src/big.bin"), big_time);
        set_mtime(dir.file("src/docs/readme.txt"), readme_time);
        set_mtime(dir.file("src/ro.dat"), ro_time);
        chmod(dir.file("src/ro.dat").c_str(), 0444);
        // The pattern makes docs/readme.txt the one text entry of the tree; the other files must
        // come back byte for byte.
        std::vector<std::string> args = {"-q", "-m", GetParam().method, "-t", "*.txt"};
        if (*GetParam().password) {
            args.push_back(std::string("-g") + GetParam().password);
        }
        // The packer is started in the temporary directory, and -C moves the lookup of the entries
        // into src but not the place of OUT.EXE, which is why the path returned below has no src
        // in it.
        for (const char* a : {"-C", "src", "OUT.EXE", "big.bin", "docs", "emptydir", "ro.dat"}) args.push_back(a);
        RunOptions options;
        options.cwd = dir.path;
        RunResult p = run_program(OBZPACK_EXE, args, options);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns a string. After a failed pack the test goes on and its
        // later checks fail as well.
        EXPECT_EQ(p.exit_code, 0) << p.err;
        return dir.file("OUT.EXE");
    }
    // Empty for a case without a password, so the callers' loops then add no switch at all rather
    // than a bare -g.
    std::vector<std::string> password_switch() const {
        if (!*GetParam().password) return {};
        return {std::string("-g") + GetParam().password};
    }
};

TEST_P(PackerRoundTrip, ExtractWithPathsRestoresEverything) {
    std::string exe = pack();
    std::vector<std::string> args = {"-x", "-y"};
    for (const std::string& s : password_switch()) args.push_back(s);
    args.push_back("out/");
    RunResult r = run(exe, args);
    EXPECT_EQ(r.exit_code, 0) << r.out;

    // The stored case of every name is kept.
    EXPECT_EQ(dir.read("out/big.bin"), as_string(big));
    // The file has just been written by this run, so this old time can only have been set from the
    // entry after the writing.
    EXPECT_EQ(mtime_of(dir.file("out/big.bin")), big_time);
    // A text entry gets DOS line ends.
    EXPECT_EQ(dir.read("out/docs/readme.txt"), with_crlf(readme));
    EXPECT_EQ(mtime_of(dir.file("out/docs/readme.txt")), readme_time);
    EXPECT_TRUE(fs::is_regular_file(dir.file("out/docs/sub/empty.dat")));
    EXPECT_EQ(dir.read("out/docs/sub/empty.dat"), "");
    // No file lies in this directory that could have brought it into being on the way, so it must
    // have come from an entry of its own.
    EXPECT_TRUE(fs::is_directory(dir.file("out/emptydir")));
    // The read-only bit comes back.
    EXPECT_EQ(dir.read("out/ro.dat"), "read only");
    // Read together with the check of big.bin below: one file without write bits and one with them
    // show that the bit follows the entry and is not the effect of a umask on the whole run.
    EXPECT_FALSE(is_writable(dir.file("out/ro.dat")));
    EXPECT_EQ(mtime_of(dir.file("out/ro.dat")), ro_time);
    EXPECT_TRUE(is_writable(dir.file("out/big.bin")));

    // The line shows the entry's path with backslashes, while the typed prefix "out/" keeps its
    // slash. Both names hold a backslash and fill 26 columns: 15 characters and 11 blanks, then 19
    // and 7.
    EXPECT_NE(r.out.find("Extracting " + shown("docs\\readme.txt") + " to " + shown("out/docs\\readme.txt")),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("CRC error"), std::string::npos) << r.out;
}

// With -e the directories of the entries are dropped: docs/sub/empty.dat lands as flat/empty.dat.
// This works without loss here because no two files of the tree share a last name, and a new file
// in pack() has to keep to that.
TEST_P(PackerRoundTrip, ExtractWithoutPathsKeepsTheStoredCase) {
    std::string exe = pack();
    std::vector<std::string> args = {"-e", "-y"};
    for (const std::string& s : password_switch()) args.push_back(s);
    args.push_back("flat/");
    RunResult r = run(exe, args);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(dir.read("flat/big.bin"), as_string(big));
    EXPECT_EQ(dir.read("flat/readme.txt"), with_crlf(readme));
    EXPECT_TRUE(fs::is_regular_file(dir.file("flat/empty.dat")));
    EXPECT_EQ(dir.read("flat/ro.dat"), "read only");
    // The directory is looked for in capitals and the readme in its stored case, so neither
    // spelling of the path may have been used to place it.
    EXPECT_FALSE(fs::exists(dir.file("flat/DOCS")));
    EXPECT_FALSE(fs::exists(dir.file("flat/docs/readme.txt")));
}

// Runs both tests above once for each of the six cases, under names such as
// Methods/PackerRoundTrip.ExtractWithPathsRestoresEverything/Stored.
INSTANTIATE_TEST_SUITE_P(Methods, PackerRoundTrip, ::testing::ValuesIn(pack_cases),
                         [](const ::testing::TestParamInfo<PackCase>& info) { return info.param.label; });

// Stored, so that the wrong bytes reach the CRC check without the decoder's
// pause over bad data.
// An entry's DOS date is local time: the file's time is that instant in the
// time zone the run finds, for time-zone rules given in TZ (offsets with
// minutes and seconds, daylight rules with their times) and for a zone file.
TEST_F(Extraction, DosDatesFollowTheTimeZoneRules) {
    // The dates tell the rules apart. In 2026 the last Sunday of March is the 29th, so 28 March is
    // still winter time by M3.5.0 but already daylight time by M3.2.0 (8 March). On 31 October
    // daylight time still holds by M11.1.0 (1 November), but has ended by M10.5.0 (25 October) and
    // by day 300 counted from zero (28 October).
    const uint32_t dates[] = {dos_time(2026, 1, 15, 12, 0, 0), dos_time(2026, 7, 15, 12, 0, 0),
                              dos_time(2026, 3, 28, 23, 59, 58), dos_time(2026, 10, 31, 6, 30, 0)};
    std::vector<std::pair<HeaderFields, Bytes>> entries;
    for (size_t i = 0; i < std::size(dates); ++i) {
        Bytes data = to_bytes("entry " + std::to_string(i));
        HeaderFields e = stored_entry("D" + std::to_string(i) + ".TXT", data);
        e.date_time = dates[i];
        entries.emplace_back(e, data);
    }
    std::string exe = sfx(make_archive(main_header(), entries));
    // The value is copied because setenv may overwrite or move the storage that getenv points to.
    // Afterwards the pointer serves just to tell whether TZ was set at all.
    const char* saved = std::getenv("TZ");
    std::string saved_zone = saved ? saved : "";
    // In these rules a positive offset lies west of Greenwich. With "<+0530>-5:30" noon local time
    // is 06:30 UTC; with the standard time of XYZ, 5:45:30 east, it is 06:14:30 UTC.
    for (const char* zone : {"EST5EDT,M3.2.0,M11.1.0", "<+0530>-5:30", "XYZ-5:45:30ABC-6:45:30,M3.5.0/2:30,M10.5.0/3",
                             "AAA+3BBB+2:15,J60/1:30,300", "Europe/Berlin"}) {
        SCOPED_TRACE(zone);
        // The files of the previous zone go first, so that each time checked below belongs to a
        // file this run has made.
        for (size_t i = 0; i < std::size(dates); ++i) fs::remove(dir.file("D" + std::to_string(i) + ".TXT"));
        // env sets TZ for the extractor alone. The test's own process takes the zone afterwards,
        // to work out the expected instants by the same rules; tzset makes the C library read the
        // changed variable.
        RunResult r = run("/usr/bin/env", {std::string("TZ=") + zone, exe, "-e", "-y"});
        ASSERT_EQ(r.exit_code, 0) << r.out;
        setenv("TZ", zone, 1);
        tzset();
        for (size_t i = 0; i < std::size(dates); ++i)
            EXPECT_EQ(mtime_of(dir.file("D" + std::to_string(i) + ".TXT")), local_time_of_dos(dates[i])) << i;
    }
    // A variable that was unset is removed again rather than set to an empty string, which the C
    // library would take as UTC and not as the system's own zone. The later tests of the process
    // depend on local time too.
    if (saved) setenv("TZ", saved_zone.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// Packed with method 0, so there is no decoder to stumble over the data: the wrong password yields
// 50000 wrong bytes, and the CRC at the end is what finds them. The file already written must then
// be removed.
TEST_F(Extraction, WrongPasswordIsACrcErrorAndLeavesNoFile) {
    dir.write("src/secret.bin", as_string(mixed_data(50000, 3)));
    RunOptions options;
    options.cwd = dir.path;
    ASSERT_EQ(run_program(OBZPACK_EXE, {"-q", "-m", "0", "-gright", "-C", "src", "OUT.EXE", "secret.bin"}, options).exit_code,
              0);
    RunResult r = run(dir.file("OUT.EXE"), {"-y", "-gwrong", "out/"});
    EXPECT_NE(r.out.find("CRC error!\n"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("out/secret.bin")) << r.out;
    EXPECT_EQ(r.exit_code, 3) << r.out;
}

// ---------------------------------------------------------------------------
// -w: every entry to one path, a file or a device.

TEST_F(Extraction, WriteToOneFile) {
    // The entry has a path, but -w names the target, so neither the directory nor the entry's own
    // name may appear on disk. The status line still shows both: DIR\DATA.BIN in 26 columns
    // because of its backslash, copy.bin in 13.
    Bytes data = mixed_data(40000, 5);
    std::string exe = sfx(make_archive(main_header(), {{stored_entry("DIR\\DATA.BIN", data), data}}));
    RunResult r = run(exe, {"-y", "-wcopy.bin", "-i"});
    EXPECT_EQ(dir.read("copy.bin"), as_string(data)) << r.out;
    EXPECT_FALSE(dir.exists("DIR")) << r.out;
    EXPECT_NE(r.out.find("Extracting " + shown("DIR\\DATA.BIN") + " to " + shown("copy.bin") + "  OK        \n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.exit_code, 0);
}

// Run on a pseudo-terminal, so that CON is a real terminal and its output is caught together with
// the status lines. Marking the entry as text (file_type 1) is what brings the CR into the
// expected lines.
TEST_F(Extraction, WriteToTheTerminal) {
    Bytes text = to_bytes("hello\nterminal\n");
    HeaderFields entry = stored_entry("HELLO.TXT", text);
    entry.file_type = 1;
    std::string exe = sfx(make_archive(main_header(), {{entry, text}}));
    RunResult r = run_in_pty(exe, {"-y", "-wCON"}, dir.path, {});
    // The text mode of the output gives CR LF even on the terminal.
    EXPECT_NE(r.out.find("hello\r\nterminal\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("OK        \n"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("CON"));
    EXPECT_EQ(r.exit_code, 0) << r.out;
}

// A POSIX host has no DOS devices: entries named after one (with or
// without an extension, in any case) are ordinary files, and nothing of
// their data reaches the terminal. A name the user types stays a device.
TEST_F(Extraction, DeviceNamesFromTheArchiveAreFilesAndTypedOnesDevices) {
    std::vector<std::pair<HeaderFields, Bytes>> entries;
    for (const char* name : {"CON", "aux.c", "con.txt", "NUL", "Prn.Log"}) {
        // The data carry the name of their entry, so contents swapped between two files would
        // show, and one search for the common beginning finds a leak from whichever entry it came.
        Bytes data = to_bytes(std::string("not for the device ") + name);
        entries.push_back({stored_entry(name, data), data});
    }
    std::string exe = sfx(make_archive(main_header(), entries));
    RunResult r = run_in_pty(exe, {"-y"}, dir.path, {});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("not for the device"), std::string::npos) << r.out;
    for (const char* name : {"CON", "aux.c", "con.txt", "NUL", "Prn.Log"})
        EXPECT_EQ(dir.read(name), std::string("not for the device ") + name) << r.out;
    fs::create_directories(dir.file("typed"));
    // A second, empty directory is used because the first holds TEST.EXE and the files just
    // extracted. Here the same five entries go to the typed NUL, so the directory must stay empty
    // and the text must not show on the terminal either.
    RunResult typed = run_in_pty(exe, {"-y", "-wNUL"}, dir.file("typed"), {});
    EXPECT_EQ(typed.exit_code, 0) << typed.out;
    EXPECT_TRUE(fs::is_empty(dir.file("typed"))) << typed.out;
    EXPECT_EQ(typed.out.find("not for the device"), std::string::npos) << typed.out;
}

// ---------------------------------------------------------------------------
// Status lines of hand-built entries.

struct AnnounceCase {
    const char* label;
    std::string name;
    uint8_t host_os;
    uint8_t file_type;
    const char* command;
    std::string line;     // the whole status line
    const char* written;  // where the data lands
};

// The rows with host_os 2 separate two effects: a binary entry (file_type 0) gets the warning in
// its line, a text entry (1) does not. In the last row 0xC1 without its top bit is 0x41, "A", both
// in the line and on disk. " to " and a second name appear where -e makes the target differ from
// the stored path.
const AnnounceCase announce_cases[] = {
    {"SameNameAndPath", "PLAIN.BIN", 0, 0, "-x", "Extracting " + shown("PLAIN.BIN") + "  OK        \n", "PLAIN.BIN"},
    {"StoredCaseKept", "docs\\readme", 2, 1, "-x", "Extracting " + shown("docs\\readme") + "  OK        \n",
     "docs/readme"},
    {"StrippedKeepsCase", "docs\\readme", 2, 1, "-e",
     "Extracting " + shown("docs\\readme") + " to " + shown("readme") + "  OK        \n", "readme"},
    {"BinaryFromAnotherSystem", "tool.bin", 2, 0, "-x",
     "Extracting " + shown("tool.bin") + ", Warning! Binary file from a different OS  OK        \n", "tool.bin"},
    // A name from another system loses the top bit of every character.
    {"SevenBitName", "\xC1.TXT", 2, 1, "-x", "Extracting " + shown("A.TXT") + "  OK        \n", "A.TXT"},
};

void PrintTo(const AnnounceCase& c, std::ostream* os) { *os << c.label; }

class Announce : public Extraction, public ::testing::WithParamInterface<AnnounceCase> {};

TEST_P(Announce, StatusLineAndPlace) {
    const AnnounceCase& c = GetParam();
    Bytes data = to_bytes("line one\nline two\n");
    HeaderFields entry = stored_entry(c.name, data);
    entry.host_os = c.host_os;
    entry.file_type = c.file_type;
    // An entry marked as coming from another system carries no flags, whatever stored_entry has
    // set; host_os 0 keeps them.
    if (c.host_os != 0) entry.flags = 0;
    std::string exe = sfx(make_archive(main_header(), {{entry, data}}));
    RunResult r = run(exe, {c.command, "-y", "-i"});
    // The newline put in front ties the match to the start of a line, and c.line ends with one
    // too, so extra text before, inside or after the expected words makes the test fail.
    EXPECT_NE(r.out.find("\n" + c.line), std::string::npos) << r.out;
    // The line ends depend on file_type alone, not on the system of origin: the binary file with
    // the warning is still expected byte for byte. The data are plain ASCII, so the loss of the
    // eighth bit does not show here.
    std::string expected = c.file_type == 1 ? with_crlf(as_string(data)) : as_string(data);
    EXPECT_EQ(dir.read(c.written), expected) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Lines, Announce, ::testing::ValuesIn(announce_cases),
                         [](const ::testing::TestParamInfo<AnnounceCase>& info) { return info.param.label; });

// A text entry made on another system loses the eighth bit of its bytes on
// disk; its CRC is that of the stored bytes.
TEST_F(Extraction, TextFromAnotherSystemIsSevenBit) {
    Bytes data = {'a', 0xE9, 'b', '\n'};
    HeaderFields entry = stored_entry("ACCENT.TXT", data);
    entry.host_os = 2;
    entry.file_type = 1;
    std::string exe = sfx(make_archive(main_header(), {{entry, data}}));
    RunResult r = run(exe, {"-y"});
    // 0xE9 without its top bit is 0x69, "i". The literal is in two pieces because a hexadecimal
    // escape takes as many digits as follow, and the "b" would be read as one more.
    EXPECT_EQ(dir.read("ACCENT.TXT"), std::string("a\x69" "b\r\n")) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
}

// The archive holds this one entry and no file, so TOP and MID have to be made on the way to LEAF.
// On disk the backslashes become directory levels, while the status line keeps them behind the
// typed "out/".
TEST_F(Extraction, DirectoryEntryCreatesItsParents) {
    HeaderFields entry = stored_entry("TOP\\MID\\LEAF", {});
    entry.file_type = 3;
    entry.file_mode = 0x10;
    std::string exe = sfx(make_archive(main_header(), {{entry, {}}}));
    RunResult r = run(exe, {"-y", "-i", "out/"});
    EXPECT_TRUE(fs::is_directory(dir.file("out/TOP/MID/LEAF"))) << r.out;
    EXPECT_NE(r.out.find("Extracting " + shown("TOP\\MID\\LEAF") + " to " + shown("out/TOP\\MID\\LEAF") +
                         "  OK        \n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
}

// The label entry has two bytes of data that must be stepped over even though nothing is printed
// or written for it. The file behind it shows this: with the archive left at the wrong position
// its header would not be found.
TEST_F(Extraction, LabelEntryWithoutTheSwitchIsPassedSilently) {
    HeaderFields label = stored_entry("MYLABEL", to_bytes("xx"));
    label.file_type = 4;
    Bytes data = to_bytes("after the label");
    std::string exe =
        sfx(make_archive(main_header(), {{label, to_bytes("xx")}, {stored_entry("AFTER.TXT", data), data}}));
    RunResult r = run(exe, {"-y"});
    EXPECT_EQ(r.out.find("MYLABEL"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("AFTER.TXT"), "after the label") << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
}

// ---------------------------------------------------------------------------
// A damaged entry: deleted, or kept with -r.

struct CrcCase {
    const char* label;
    std::vector<std::string> switches;
    bool kept;
    bool read_only;  // the stored attributes make the file read-only
};

// The third row covers a file that has lost its write permission through the entry's attributes
// and must be deleted all the same.
const CrcCase crc_cases[] = {
    {"Deleted", {"-y"}, false, false},
    {"KeptWithRecover", {"-y", "-r"}, true, false},
    {"ReadOnlyDeletedWithJ", {"-y", "-j"}, false, true},
};

void PrintTo(const CrcCase& c, std::ostream* os) { *os << c.label; }

class CrcFailure : public Extraction, public ::testing::WithParamInterface<CrcCase> {};

TEST_P(CrcFailure, OutputFollowsTheRecoverSwitch) {
    const CrcCase& c = GetParam();
    Bytes data = mixed_data(30000, 9);
    HeaderFields bad = stored_entry("BAD.BIN", data);
    // One flipped bit of the stored CRC is sure to differ from the right one, while the data stay
    // whole. So with -r the kept file can be compared with the original in full.
    bad.file_crc ^= 0x100;
    // In DOS attributes 0x21 is archive (0x20) and read-only (0x01).
    if (c.read_only) bad.file_mode = 0x21;
    // A second entry behind the damaged one shows that the run goes on after a CRC error, though
    // the exit code stays 3.
    Bytes fine = to_bytes("fine");
    std::string exe = sfx(make_archive(main_header(), {{bad, data}, {stored_entry("FINE.BIN", fine), fine}}));
    std::vector<std::string> args = c.switches;
    args.push_back("-i");
    RunResult r = run(exe, args);
    EXPECT_NE(r.out.find("Extracting " + shown("BAD.BIN") + "  CRC error!\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Found     1 error(s)!"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 3) << r.out;
    EXPECT_EQ(dir.read("FINE.BIN"), "fine");
    if (c.kept) {
        EXPECT_EQ(dir.read("BAD.BIN"), as_string(data));
        // The kept file gets the entry's date like a good one. It also counts in the total: 2
        // files here, 1 where it was deleted.
        EXPECT_EQ(mtime_of(dir.file("BAD.BIN")), local_time_of_dos(bad.date_time));
        EXPECT_NE(r.out.find("    2 file(s)"), std::string::npos) << r.out;
    } else {
        EXPECT_FALSE(dir.exists("BAD.BIN"));
        EXPECT_NE(r.out.find("    1 file(s)"), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CrcFailure, ::testing::ValuesIn(crc_cases),
                         [](const ::testing::TestParamInfo<CrcCase>& info) { return info.param.label; });

// ---------------------------------------------------------------------------
// Continuations without a carried output: the partial file on disk is
// positioned (binary) or read through (text) and the part appended.

struct ContinuationCase {
    const char* label;
    uint8_t file_type;
    std::string on_disk;
    // Counted in stored bytes, where a line end is a single LF. For a text file the place on disk
    // is therefore further on, and the announcement gives that one.
    int32_t position;
    std::string part;
    std::string expected;   // the file afterwards
    std::string announced;  // after the name
    int exit_code;
    const char* fatal;      // the fatal message, or nullptr
};

// In "Text" the 8 bytes on disk stand for 6 stored ones, so position 6 is reached at offset 8.
// "ab\r\n" stands for 3, short of 6. In "BinaryOverATail" the three new bytes replace xyz exactly.
// The refused rows expect the file unchanged and exit code 2.
const ContinuationCase continuation_cases[] = {
    {"Binary", 0, "0123456789", 10, "ABCDEF", "0123456789ABCDEF", " at position 10  OK        \n", 0, nullptr},
    {"BinaryOverATail", 0, "0123456789xyz", 10, "ABC", "0123456789ABC", " at position 10  OK        \n", 0, nullptr},
    {"Text", 1, "ab\r\ncd\r\n", 6, "ef\n", "ab\r\ncd\r\nef\r\n", " at position 8  OK        \n", 0, nullptr},
    {"TextTooShort", 1, "ab\r\n", 6, "ef\n", "ab\r\n", "", 2, "\nCan't seek to position 6 in file\n"},
    // A binary file shorter than the position would get a gap that nothing
    // fills: refused like a short text file.
    {"BinaryTooShort", 0, "0123", 10, "ABC", "0123", "", 2, "\nCan't seek to position 10 in file\n"},
};

void PrintTo(const ContinuationCase& c, std::ostream* os) { *os << c.label; }

class Continuation : public Extraction, public ::testing::WithParamInterface<ContinuationCase> {};

TEST_P(Continuation, AppendsAtThePosition) {
    const ContinuationCase& c = GetParam();
    Bytes part = to_bytes(c.part);
    HeaderFields entry = stored_entry("PART.DAT", part);
    entry.file_type = c.file_type;
    // Together with ext_position this makes the entry the later part of a file; its first part is
    // not in the archive but in the PART.DAT written below.
    entry.flags = 0x08;
    entry.ext_position = c.position;
    dir.write("PART.DAT", c.on_disk);
    // Gives the partial file the same date as the entry. It has to follow the write, which would
    // set the time to now.
    set_mtime(dir.file("PART.DAT"), local_time_of_dos(entry.date_time));
    std::string exe = sfx(make_archive(main_header(), {{entry, part}}));
    RunResult r = run(exe, {"-y", "-i"});
    EXPECT_EQ(dir.read("PART.DAT"), c.expected) << r.out;
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    // A refused row has no announcement to check: its announced field is empty and unused, and the
    // fatal message is looked for instead.
    if (c.fatal) {
        EXPECT_NE(r.out.find(c.fatal), std::string::npos) << r.out;
    } else {
        EXPECT_NE(r.out.find("Extracting " + shown("PART.DAT") + c.announced), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Continuation, ::testing::ValuesIn(continuation_cases),
                         [](const ::testing::TestParamInfo<ContinuationCase>& info) { return info.param.label; });

// ---------------------------------------------------------------------------
// -d: the entry, in whole clusters, and the reserve must fit.

struct SpaceCase {
    const char* label;
    const char* switch_text;
    bool refused;
};

// If the need were added up in 32 bits, 4294967295 plus a need of n would come out as n - 1, less
// than the entry needs alone, and the entry would be let through.
const SpaceCase space_cases[] = {
    {"SmallReserveFits", "-d1000", false},
    {"ReserveBeyondAnyDisk", "-d2147483647", true},
    // A reserve of 2^32 - 1 plus the entry's cluster must not wrap into a
    // small need.
    {"NeedDoesNotWrap", "-d4294967295", true},
};

void PrintTo(const SpaceCase& c, std::ostream* os) { *os << c.label; }

class DiskSpace : public Extraction, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(DiskSpace, ChecksEveryEntry) {
    const SpaceCase& c = GetParam();
    Bytes data = to_bytes("some bytes");
    std::string exe = sfx(make_archive(main_header(), {{stored_entry("ROOM.BIN", data), data}}));
    RunResult r = run(exe, {"-y", "-i", c.switch_text});
    // A refused entry is skipped with a line of its own, and the file must not have been created.
    // The exit code is checked just for the case that fits.
    if (c.refused) {
        EXPECT_NE(r.out.find("Not enough disk space, Skipped ROOM.BIN\n"), std::string::npos) << r.out;
        EXPECT_FALSE(dir.exists("ROOM.BIN"));
    } else {
        EXPECT_EQ(dir.read("ROOM.BIN"), "some bytes") << r.out;
        EXPECT_EQ(r.exit_code, 0) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DiskSpace, ::testing::ValuesIn(space_cases),
                         [](const ::testing::TestParamInfo<SpaceCase>& info) { return info.param.label; });

// ---------------------------------------------------------------------------
// An interrupted extraction deletes only the file it was writing, unless -r.

Bytes big_data() {
    // 64 MiB of zeros with a random byte at the start of each 4096, which are 16384 calls of the
    // generator. The size gives the break time to arrive while the entry is still being written; a
    // much smaller one might be finished first.
    Bytes data(64 << 20);
    std::mt19937 rng(1);
    for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<uint8_t>(rng());
    return data;
}

class Interrupted : public Extraction {
protected:
    // Built on first use and then shared, since the fixture object is made anew for each test but
    // the 64 MiB need to be filled once. It must stay constant, as the tests compare against it.
    static const Bytes& data() {
        static const Bytes d = big_data();
        return d;
    }
};

TEST_F(Interrupted, BreakDeletesThePartialFileUnlessRecover) {
    for (bool recover : {false, true}) {
        // A directory of its own for each round, so the files kept or left by the first run are
        // not there in the second.
        TempDir run_dir;
        Bytes small = to_bytes("done before");
        std::string exe = write_sfx(run_dir.file("TEST.EXE"),
                                    make_archive(main_header(), {{stored_entry("FIRST.TXT", small), small},
                                                                 {stored_entry("BIG.BIN", data()), data()}}));
        RunOptions options;
        options.cwd = run_dir.path;
        // The break is set off by the output itself: BIG.BIN has been announced, so FIRST.TXT is
        // complete and must survive with and without -r.
        options.interrupt_after = "Extracting BIG.BIN";
        std::vector<std::string> args = {"-y", "-&b512"};
        if (recover) args.push_back("-r");
        RunResult r = run_program(exe, args, options);
        EXPECT_NE(r.out.find("\nBreak signaled!\n"), std::string::npos) << r.out.substr(0, 600);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(run_dir.read("FIRST.TXT"), "done before");
        if (recover) {
            // ASSERT, because file_size throws on a missing file. A size below the full 64 MiB
            // shows that the break really fell in the middle of the entry.
            ASSERT_TRUE(run_dir.exists("BIG.BIN"));
            EXPECT_LT(fs::file_size(run_dir.file("BIG.BIN")), data().size());
        } else {
            EXPECT_FALSE(run_dir.exists("BIG.BIN"));
        }
    }
}

// A continuation appended to a partial file that was on disk before the run
// keeps that file when the run is broken off: its earlier parts are not
// this run's to delete.
TEST_F(Interrupted, BreakKeepsAPartialFileThatWasThereBefore) {
    // The same continuation as in the tests above, but with 64 MiB to append, so there is time to
    // break it off.
    HeaderFields entry = stored_entry("BIG.BIN", data());
    entry.flags = 0x08;
    entry.ext_position = 10;
    dir.write("BIG.BIN", "0123456789");
    set_mtime(dir.file("BIG.BIN"), local_time_of_dos(entry.date_time));
    std::string exe = sfx(make_archive(main_header(), {{entry, data()}}));
    RunOptions options;
    // This text is printed once the existing file has been accepted and positioned, so the break
    // comes during the appending and not before the file was opened.
    options.interrupt_after = "at position 10";
    RunResult r = run(exe, {"-y", "-&b512"}, options);
    EXPECT_NE(r.out.find("\nBreak signaled!\n"), std::string::npos) << r.out.substr(0, 600);
    EXPECT_EQ(r.exit_code, 2);
    ASSERT_TRUE(dir.exists("BIG.BIN"));
    // How much of the new part was written depends on timing, so just the ten bytes from before
    // the run are compared.
    EXPECT_EQ(dir.read("BIG.BIN").substr(0, 10), "0123456789");
}

// A full disk: the write fails, the run ends with code 5 and leaves no
// partial file; with -r the partial file stays.
struct FullDiskCase {
    const char* label;
    size_t size;   // the entry's size
    bool recover;
};

// The limit is half of the size, so the 1 MiB entries meet it at 524288 bytes, long before their
// end, and the small one at 2500.
const FullDiskCase full_disk_cases[] = {
    {"WhileDecoding", 1 << 20, false},
    // Small enough to sit in the output buffer until the file is closed.
    {"AtTheClose", 5000, false},
    {"KeptWithRecover", 1 << 20, true},
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.label; }

class FullDisk : public Extraction, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDisk, EndsWithCode5) {
    const FullDiskCase& c = GetParam();
    Bytes data = mixed_data(c.size, 21);
    std::string exe = sfx(make_archive(main_header(), {{stored_entry("FULL.BIN", data), data}}));
    RunOptions options;
    // A limit on the size of a file stands in for the full disk: the system refuses the write that
    // would pass it, with no need to fill a real file system.
    options.file_size_limit = static_cast<int64_t>(c.size / 2);
    std::vector<std::string> args = {"-y", "-i", "out/"};
    if (c.recover) args.push_back("-r");
    fs::create_directories(dir.file("out"));
    RunResult r = run(exe, args, options);
    EXPECT_NE(r.out.find("\nCan't write file. Disk full?\n"), std::string::npos) << r.out;
    // The failure must be noticed before the entry is reported as good. This matters most for the
    // small entry, whose write fails as late as the close.
    EXPECT_EQ(r.out.find("OK        \n"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 5) << r.out;
    EXPECT_EQ(dir.exists("out/FULL.BIN"), c.recover) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDisk, ::testing::ValuesIn(full_disk_cases),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) { return info.param.label; });

}  // namespace
