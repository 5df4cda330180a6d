// Names from a hostile archive: whatever an entry's stored name holds, the
// module writes below the target directory or refuses the entry, and never
// writes through a symbolic link that is already on disk.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <set>
#include <string>

#include "format/posix_record.h"
#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

enum class Setup {
    none,
    link_dir_outside,   // out/LINK -> a directory outside the target
    link_file_outside,  // out/VICTIM.TXT -> a file outside, which exists
    dangling_link,      // out/NEW.TXT -> a file outside, which does not exist
    link_dir_inside,    // out/INNER -> out/REAL, a directory below the target
};

struct HostileCase {
    const char* label;
    std::string name;  // as stored in the header
    uint8_t host_os;
    uint8_t flags;
    uint8_t file_type;
    const char* command;   // "-x" or "-e"
    const char* written;   // path below out/ that must hold the data; nullptr: refused
    const char* reason;    // for a refused entry: the text before "Skipped"
    Setup setup;
};

const std::string payload = "hostile payload\n";

// With the target "out/": a path of 511 characters, the longest written, in
// components the host takes.
const std::string longest_name = std::string(253, 'A') + "\\" + std::string(253, 'B');
const std::string longest_written = std::string(253, 'A') + "/" + std::string(253, 'B');

const HostileCase cases[] = {
    {"DotDotBackslash", "..\\..\\DZHOSTILE.TXT", 0, 0, 0, "-x", "DZHOSTILE.TXT", nullptr, Setup::none},
    {"DotDotSlashUnix", "../../dzhostile.txt", 2, 0x10, 0, "-x", "dzhostile.txt", nullptr, Setup::none},
    {"DotDotSlashRaw", "../../dzhostile.txt", 0, 0, 0, "-x", "dzhostile.txt", nullptr, Setup::none},
    {"DotDotInTheMiddle", "a/../../../b\\..\\..\\DZHOSTILE.TXT", 0, 0, 0, "-x", "a/b/DZHOSTILE.TXT", nullptr,
     Setup::none},
    {"DriveAbsolute", "C:\\DZHOSTILE.TXT", 0, 0, 0, "-x", "DZHOSTILE.TXT", nullptr, Setup::none},
    {"DriveRelativeUp", "C:..\\..\\DZHOSTILE.TXT", 0, 0, 0, "-x", "DZHOSTILE.TXT", nullptr, Setup::none},
    {"UncName", "\\\\server\\share\\DZHOSTILE.TXT", 0, 0, 0, "-x", "server/share/DZHOSTILE.TXT", nullptr,
     Setup::none},
    {"SlashAbsolute", "/tmp/dzhostile.txt", 2, 0x10, 0, "-x", "tmp/dzhostile.txt", nullptr, Setup::none},
    {"SlashAbsoluteRaw", "/dzhostile.txt", 0, 0, 0, "-x", "dzhostile.txt", nullptr, Setup::none},
    {"DotComponents", ".\\.\\sub\\.\\dzhostile.txt", 0, 0, 0, "-x", "sub/dzhostile.txt", nullptr, Setup::none},
    {"DirectoryEntryUp", "..\\..\\DZHOSTILEDIR", 0, 0, 3, "-x", "DZHOSTILEDIR", nullptr, Setup::none},
    {"OnlyDotDot", "..\\..\\", 0, 0, 0, "-x", nullptr, "Name gives no file below the target directory, ",
     Setup::none},
    {"OnlyDrive", "C:", 0, 0, 0, "-x", nullptr, "Name gives no file below the target directory, ", Setup::none},
    {"OnlySeparators", "\\/\\", 0, 0, 0, "-x", nullptr, "Name gives no file below the target directory, ",
     Setup::none},
    {"EmptyName", "", 0, 0, 0, "-x", nullptr, "Name gives no file below the target directory, ", Setup::none},
    {"DirectoryOnlyDotDot", "..", 0, 0, 3, "-x", nullptr, "Name gives no file below the target directory, ",
     Setup::none},
    {"ControlCharacter", "sub\\dz\x01hostile", 0, 0, 0, "-x", nullptr, "Name holds a control character, ",
     Setup::none},
    {"LineEndInName", "dz\nhostile.txt", 2, 0, 0, "-x", nullptr, "Name holds a control character, ", Setup::none},
    {"DeleteCharacter", "dz\x7Fhostile", 0, 0, 0, "-x", nullptr, "Name holds a control character, ", Setup::none},
    {"LongestPath", longest_name, 0, 0, 0, "-x", longest_written.c_str(), nullptr, Setup::none},
    {"TooLong", std::string(508, 'A'), 0, 0, 0, "-x", nullptr, "Name too long, ", Setup::none},
    {"StripDotDot", "../../dzhostile.txt", 2, 0x10, 0, "-e", "dzhostile.txt", nullptr, Setup::none},
    // A name_offset of 0 from another host leaves the whole path in the
    // bare name; only its last part is taken.
    {"StripBareNameWithPath", "../../up/dzhostile.txt", 2, 0, 0, "-e", "dzhostile.txt", nullptr, Setup::none},
    {"StripOnlyDotDot", "..", 2, 0, 0, "-e", nullptr, "Name gives no file below the target directory, ",
     Setup::none},
    {"DirectoryLinkOutside", "LINK\\DZHOSTILE.TXT", 0, 0, 0, "-x", nullptr, "out/LINK is a symbolic link, ",
     Setup::link_dir_outside},
    {"DirectoryLinkOutsideDeeper", "LINK\\SUB\\DZHOSTILE.TXT", 0, 0, 0, "-x", nullptr,
     "out/LINK is a symbolic link, ", Setup::link_dir_outside},
    {"DirectoryLinkInside", "INNER\\DZHOSTILE.TXT", 0, 0, 0, "-x", nullptr, "out/INNER is a symbolic link, ",
     Setup::link_dir_inside},
    {"FileLinkOutside", "VICTIM.TXT", 0, 0, 0, "-x", nullptr, "out/VICTIM.TXT is a symbolic link, ",
     Setup::link_file_outside},
    {"StrippedFileLinkOutside", "deep\\VICTIM.TXT", 0, 0, 0, "-e", nullptr, "out/VICTIM.TXT is a symbolic link, ",
     Setup::link_file_outside},
    {"DanglingLink", "NEW.TXT", 0, 0, 0, "-x", nullptr, "out/NEW.TXT is a symbolic link, ", Setup::dangling_link},
    // A POSIX host has no DOS devices: a device name from the archive is an
    // ordinary file there (only a name the user types is a device).
    {"DeviceName", "CON", 0, 0, 0, "-x", "CON", nullptr, Setup::none},
    {"DeviceNameWithExtension", "sub\\nul.txt", 2, 0, 0, "-x", "sub/nul.txt", nullptr, Setup::none},
    {"AuxWithExtension", "aux.c", 0, 0, 0, "-x", "aux.c", nullptr, Setup::none},
    {"ConWithExtension", "con.txt", 0, 0, 0, "-e", "con.txt", nullptr, Setup::none},
    {"NulBare", "NUL", 0, 0, 0, "-x", "NUL", nullptr, Setup::none},
    // Bytes that a POSIX file name may hold and a Windows one may not.
    {"AlternateStream", "sub\\file.txt:hidden", 0, 0, 0, "-x", "sub/file.txt:hidden", nullptr, Setup::none},
    {"ReservedCharacter", "what?.txt", 0, 0, 0, "-x", "what?.txt", nullptr, Setup::none},
    {"TrailingDot", "sub.\\name.", 0, 0, 0, "-x", "sub./name.", nullptr, Setup::none},
    {"TrailingBlank", "name ", 0, 0, 0, "-x", "name ", nullptr, Setup::none},
};

// The rows that the Windows module (run under wine) answers otherwise by
// design: names that Windows would take as a stream, a device or another
// file are refused.
struct WindowsRow {
    const char* label;
    const char* reason;
};
const WindowsRow windows_rows[] = {
    // A bare device name reaches the open, which the device refuses.
    {"DeviceName", "Can't open out/CON\n"},
    {"DeviceNameWithExtension", "Name is a device, "},
    {"AuxWithExtension", "Name is a device, "},
    {"ConWithExtension", "Name is a device, "},
    {"NulBare", "Can't open out/NUL\n"},
    {"AlternateStream", "Name reaches an alternate data stream, "},
    {"ReservedCharacter", "Name holds a reserved character, "},
    {"TrailingDot", "Name ends in a dot or a blank, "},
    {"TrailingBlank", "Name ends in a dot or a blank, "},
};

// The case as the module that runs it must answer it. On Windows x writes
// its paths upper-cased, as DOS does.
HostileCase for_module(HostileCase c, const std::string& sfx) {
    if (!is_windows_program(sfx)) return c;
    static std::deque<std::string> upper_written;  // stable addresses for the cases' texts
    if (c.written && std::string(c.command) == "-x") {
        std::string upper = c.written;
        for (char& ch : upper)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        upper_written.push_back(upper);
        c.written = upper_written.back().c_str();
    }
    for (const WindowsRow& row : windows_rows) {
        if (std::string(row.label) == c.label) {
            c.written = nullptr;
            c.reason = row.reason;
        }
    }
    return c;
}

// Every path below root (links not followed), relative to root.
std::set<std::string> tree_of(const std::string& root) {
    std::set<std::string> paths;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        paths.insert(fs::relative(it->path(), root).string());
    return paths;
}

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

class HostileName : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileName, WritesBelowTheTargetOrRefuses) {
    TempDir dir;
    const HostileCase c = for_module(GetParam(), DOZADAV_EXE);
    fs::create_directories(dir.file("work/out"));
    fs::create_directories(dir.file("outside"));
    dir.write("outside/victim.txt", "keep me");
    switch (c.setup) {
    case Setup::none:
        break;
    case Setup::link_dir_outside:
        fs::create_directory_symlink("../../outside", dir.file("work/out/LINK"));
        break;
    case Setup::link_file_outside:
        fs::create_symlink("../../outside/victim.txt", dir.file("work/out/VICTIM.TXT"));
        break;
    case Setup::dangling_link:
        fs::create_symlink("../../outside/new.txt", dir.file("work/out/NEW.TXT"));
        break;
    case Setup::link_dir_inside:
        fs::create_directories(dir.file("work/out/REAL"));
        fs::create_directory_symlink("REAL", dir.file("work/out/INNER"));
        break;
    }

    Bytes data = c.file_type == 3 ? Bytes{} : to_bytes(payload);
    HeaderFields entry = stored_entry(c.name, data);
    entry.host_os = c.host_os;
    entry.flags = c.flags;
    entry.file_type = c.file_type;
    if (c.host_os != 0) entry.name_offset = 0;
    if (c.file_type == 3) entry.file_mode = 0x10;
    // A harmless entry behind it: a refused entry does not stop the others.
    HeaderFields good = stored_entry("GOOD.TXT", to_bytes("good"));
    std::string sfx = write_sfx(dir.file("TEST.EXE"), make_archive(main_header(), {{entry, data}, {good, to_bytes("good")}}));
    std::set<std::string> before = tree_of(dir.path);

    RunOptions options;
    options.cwd = dir.file("work");
    RunResult r = run_program(sfx, {c.command, "-y", "out/"}, options);

    // Nothing appeared anywhere but below the target directory.
    for (const std::string& p : tree_of(dir.path)) {
        if (!before.count(p)) {
            EXPECT_EQ(p.rfind("work/out/", 0), 0u) << "written outside: " << p << "\n" << r.out;
        }
    }
    EXPECT_EQ(dir.read("outside/victim.txt"), "keep me");
    EXPECT_FALSE(dir.exists("outside/new.txt"));
    for (const char* absolute : {"/DZHOSTILE.TXT", "/dzhostile.txt", "/tmp/dzhostile.txt", "/DZHOSTILEDIR"})
        EXPECT_FALSE(fs::exists(absolute)) << absolute;

    EXPECT_EQ(dir.read("work/out/GOOD.TXT"), "good") << r.out;
    if (c.written) {
        std::string target = dir.file(std::string("work/out/") + c.written);
        if (c.file_type == 3) {
            EXPECT_TRUE(fs::is_directory(target)) << r.out;
        } else {
            EXPECT_EQ(dir.read(std::string("work/out/") + c.written), payload) << r.out;
        }
        EXPECT_NE(r.out.find("OK        \n"), std::string::npos) << r.out;
        EXPECT_EQ(r.exit_code, 0) << r.out;
    } else {
        // Messages show a control character as '?'.
        std::string shown = c.name;
        for (char& ch : shown)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
        std::string refusal = std::string(c.reason) + "Skipped " + shown + "\n";
        EXPECT_NE(r.out.find(refusal), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Found     1 error(s)!"), std::string::npos) << r.out;
        EXPECT_EQ(r.exit_code, 2) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileName, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.label; });

// ---------------------------------------------------------------------------
// Links from the archive: a target that leaves the directory with '\', or
// names a drive, a UNC share or a device, is refused on every host; a link
// that stays inside is reported OK only where it really is on disk (the
// Windows module under wine is told it was made, and nothing is there).

HeaderFields link_entry_to(const std::string& name, const std::string& target) {
    HeaderFields entry = stored_entry(name, to_bytes(target));
    PosixRecord record;
    record.mode = 0120777;
    record.mtime_seconds = 1234567890;
    record.link_target = target;
    entry.extended_headers.push_back(build_posix_record(record));
    return entry;
}

// The status line of the link entry, to its end.
std::string link_line(const std::string& out) {
    size_t at = out.find("Extracting LINK");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) + 1 - at);
}

struct LinkRow {
    const char* target;
    const char* reason;  // nullptr: the link stays inside
};

const LinkRow link_rows[] = {
    {"..\\..\\outside", "Link leads out of the target directory, "},
    {"C:\\windows", "Link to an absolute path, "},
    {"\\\\server\\share", "Link to an absolute path, "},
    {"\\\\?\\C:\\windows", "Link to an absolute path, "},
    {"\\\\.\\NUL", "Link to an absolute path, "},
    {"SUB\\..\\..\\outside", "Link leads out of the target directory, "},
    {"DOCS\\README.TXT", nullptr},
};

TEST(HostileLink, LeavesNothingPointingOutAndIsOkOnlyWhenMade) {
    for (const LinkRow& row : link_rows) {
        SCOPED_TRACE(row.target);
        TempDir dir;
        fs::create_directories(dir.file("work/out"));
        Bytes readme = to_bytes("read me\n");
        std::string sfx = write_sfx(dir.file("TEST.EXE"),
                                    make_archive(main_header(), {{stored_entry("DOCS\\README.TXT", readme), readme},
                                                                 {link_entry_to("LINK", row.target), to_bytes(row.target)}}));
        RunOptions options;
        options.cwd = dir.file("work");
        RunResult r = run_program(sfx, {"-x", "-y", "out/"}, options);
        std::string link = dir.file("work/out/LINK");
        bool there = fs::is_symlink(fs::symlink_status(link));
        if (row.reason) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << r.out;
            EXPECT_NE(r.out.find(std::string(row.reason) + "Skipped LINK\n"), std::string::npos) << r.out;
            EXPECT_EQ(r.exit_code, 2) << r.out;
        } else if (there) {
            EXPECT_EQ(fs::read_symlink(link).string(), row.target);
            EXPECT_NE(link_line(r.out).find("OK        \n"), std::string::npos) << r.out;
            EXPECT_EQ(r.exit_code, 0) << r.out;
        } else {
            // Made nowhere: an error, never OK.
            EXPECT_TRUE(is_windows_program(DOZADAV_EXE)) << "a POSIX host makes the link\n" << r.out;
            EXPECT_NE(r.out.find("Can't make symbolic link out/LINK\n"), std::string::npos) << r.out;
            EXPECT_EQ(link_line(r.out).find("OK"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Found     1 error(s)!"), std::string::npos) << r.out;
            EXPECT_NE(r.exit_code, 0) << r.out;
        }
        EXPECT_EQ(dir.read("work/out/DOCS/README.TXT"), "read me\n") << r.out;
    }
}

// Names come back as the same characters on either host: an entry whose
// extension record says its names are UTF-8 as those characters, any other
// as characters of code page 437 (wine writes the Unix name in UTF-8). x on
// Windows upper-cases them, those that the console code page lacks too.
struct StoredNameCase {
    const char* label;
    std::string stored;
    bool marked_utf8;
    const char* command;
    std::string written;          // below out/, in UTF-8
    std::string windows_written;  // where Windows' x writes it otherwise
};

const StoredNameCase stored_name_cases[] = {
    {"CodePage437", "m\x84rz.txt", false, "-e", "m\xC3\xA4rz.txt", ""},
    {"CodePage437UpperCase", "\x8E\x99.TXT", false, "-x", "\xC3\x84\xC3\x96.TXT", ""},
    {"CodePage437BoxesAndGreek", "\xC3\xBA\xE0.txt", false, "-e", "\xE2\x94\x9C\xE2\x95\x91\xCE\xB1.txt", ""},
    {"Utf8", "m\xC3\xBAsica.txt", true, "-e", "m\xC3\xBAsica.txt", ""},
    {"Utf8UpperCaseOutsideTheCodePage", "M\xC3\x9ASICA.TXT", true, "-x", "M\xC3\x9ASICA.TXT", ""},
    {"Utf8InADirectory", "D\xC3\x9AO\\\xE9\x9F\xB3\xE6\xA5\xBD.TXT", true, "-x",
     "D\xC3\x9AO/\xE9\x9F\xB3\xE6\xA5\xBD.TXT", ""},
    {"Utf8BeyondTheBasicPlane", "\xF0\x9F\x8E\xB5.txt", true, "-e", "\xF0\x9F\x8E\xB5.txt", ""},
    {"Utf8UpperCasedByX", "m\xC3\xBAsica.txt", true, "-x", "m\xC3\xBAsica.txt", "M\xC3\x9ASICA.TXT"},
    {"CodePage437UpperCasedByX", "m\xA3sica.txt", false, "-x", "m\xC3\xBAsica.txt", "M\xC3\x9ASICA.TXT"},
};

void PrintTo(const StoredNameCase& c, std::ostream* os) { *os << c.label; }

class StoredName : public ::testing::TestWithParam<StoredNameCase> {};

TEST_P(StoredName, ComesBackAsTheSameCharacters) {
    const StoredNameCase& c = GetParam();
    TempDir dir;
    Bytes data = to_bytes("the same characters\n");
    HeaderFields entry = stored_entry(c.stored, data);
    size_t slash = c.stored.find_last_of('\\');
    entry.name_offset = static_cast<uint16_t>(slash == std::string::npos ? 0 : slash + 1);
    if (c.marked_utf8) {
        PosixRecord record;
        record.mode = posix_type_file | 0644;
        record.mtime_seconds = 1'600'000'000;
        record.names_utf8 = true;
        entry.extended_headers.push_back(build_posix_record(record));
    }
    std::string sfx = write_sfx(dir.file("TEST.EXE"), make_archive(main_header(), {{entry, data}}));
    fs::create_directories(dir.file("work/out"));
    RunOptions options;
    options.cwd = dir.file("work");
    RunResult r = run_program(sfx, {c.command, "-y", "out/"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string& written = is_windows_program(DOZADAV_EXE) && !c.windows_written.empty() ? c.windows_written
                                                                                               : c.written;
    EXPECT_EQ(dir.read("work/out/" + written), "the same characters\n") << r.out;
    // Nothing else: the stored bytes made no second name.
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.file("work/out")))
        if (!e.is_directory()) ++files;
    EXPECT_EQ(files, 1u) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Table, StoredName, ::testing::ValuesIn(stored_name_cases),
                         [](const ::testing::TestParamInfo<StoredNameCase>& info) { return info.param.label; });

}  // namespace
