// POSIX metadata through real self-extractors: modes, UTC times and
// symbolic links come back from the extension record obzpack writes; a
// damaged record is ignored with a warning; an archive without records
// extracts with DOS dates and attributes only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "format/code_page_437.h"
#include "format/posix_record.h"
#include "pack/packer.h"
#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

mode_t creation_mask() {
    mode_t old = umask(022);
    umask(old);
    return old;
}

// Who runs the self-extractor: this process's user, or an ordinary one
// (nobody, when the tests run with root's rights).
enum class Runner { this_user, ordinary_user };

bool runs_as_root(Runner who) { return who == Runner::this_user && geteuid() == 0; }

// The permission bits x gives a stored mode: all of them with root's
// rights, otherwise without the umask's and without set-user/group-ID.
unsigned given(unsigned mode, Runner who = Runner::this_user) {
    if (runs_as_root(who)) return mode & 07777;
    return mode & 07777 & ~creation_mask() & ~06000u;
}

// x of the self-extractor into the directory out below dir, by who.
RunResult extract_as(Runner who, const TempDir& dir, const std::string& exe, const std::string& out) {
    std::vector<std::string> words = {"-x", "-y", dir.file(out) + "/"};
    if (who == Runner::this_user || geteuid() != 0) return run_program(exe, words);
    const unsigned nobody = 65534;
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories(dir.file(out));
    if (chown(dir.file(out).c_str(), nobody, nobody) != 0) return {};
    std::vector<std::string> as_nobody = {"--reuid=65534", "--regid=65534", "--clear-groups", exe};
    as_nobody.insert(as_nobody.end(), words.begin(), words.end());
    return run_program("/usr/bin/setpriv", as_nobody);
}

struct stat lstat_of(const std::string& path) {
    struct stat st;
    std::memset(&st, 0, sizeof st);
    lstat(path.c_str(), &st);
    return st;
}

void set_mode_and_time(const std::string& path, unsigned mode, int64_t seconds) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    struct timespec times[2] = {{static_cast<time_t>(seconds), 250000000}, {static_cast<time_t>(seconds), 250000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct TreeFile {
    std::string name;  // below tree/
    std::string content;
    unsigned mode;
    int64_t mtime;
};

const std::vector<TreeFile> tree_files = {
    {"bin/run.sh", "#!/bin/sh\necho hi\n", 0755, 1600000000},
    {"bin/tool", "\x7f" "ELF binary", 0711, 1600000100},
    {"secret.txt", "private\n", 0600, 1600000200},
    {"private/note", "in a private directory\n", 0644, 1600000300},
    {"\xC3\x9Cnic\xC3\xB6" "de \xC3\xB1" "ame.txt", "utf-8\n", 0644, 1600000400},
    {"a b  c.txt", "blanks\n", 0640, 1600000500},
    {" lead", "leading blank\n", 0644, 1600000600},
    {"Case.txt", "upper\n", 0644, 1600000700},
    {"case.txt", "lower\n", 0664, 1600000800},
    {"old.txt", "before 1980\n", 0644, 170812800},     // 1975-06-01
    {"future.txt", "after 2107\n", 0644, 7258118400},  // 2200-01-01
    {"setuid", "set-user-ID\n", 04755, 1600000900},
};

struct TreeDir {
    std::string name;
    unsigned mode;
    int64_t mtime;
};

const std::vector<TreeDir> tree_dirs = {
    {"bin", 0755, 1500000000},
    {"private", 0700, 1500000100},
};

// The tree below in/tree with every mode and time set, directories last.
void make_tree(const TempDir& dir) {
    for (const TreeFile& f : tree_files) {
        dir.write("in/tree/" + f.name, f.content);
        set_mode_and_time(dir.file("in/tree/" + f.name), f.mode, f.mtime);
    }
    for (const TreeDir& d : tree_dirs) set_mode_and_time(dir.file("in/tree/" + d.name), d.mode, d.mtime);
}

void expect_tree_back(const TempDir& dir, const std::string& out, Runner who = Runner::this_user) {
    for (const TreeFile& f : tree_files) {
        SCOPED_TRACE(f.name);
        std::string path = dir.file(out + "/tree/" + f.name);
        struct stat st = lstat_of(path);
        ASSERT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(dir.read(out + "/tree/" + f.name), f.content);
        EXPECT_EQ(st.st_mode & 07777, given(f.mode, who));
        EXPECT_EQ(st.st_mtim.tv_sec, f.mtime);
        EXPECT_EQ(st.st_mtim.tv_nsec, 250000000);
    }
    for (const TreeDir& d : tree_dirs) {
        SCOPED_TRACE(d.name);
        struct stat st = lstat_of(dir.file(out + "/tree/" + d.name));
        ASSERT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, given(d.mode, who));
        EXPECT_EQ(st.st_mtim.tv_sec, d.mtime);
    }
}

// Packing the tree through the packer's own functions, for archives that
// obzpack does not make.
PackOptions tree_options(const TempDir& dir, const std::string& output) {
    PackOptions options;
    options.output = dir.file(output);
    options.inputs = {"tree"};
    options.tree.base_dir = dir.file("in");
    options.stub = DOZADAV_EXE;
    return options;
}

// A host path as the archive stores it.
std::string stored_form(std::string name) {
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

TEST(PosixMetadata, ObzpackTreeComesBackWithModesAndTimes) {
    TempDir dir;
    make_tree(dir);
    RunResult packed = run_program(OBZPACK_EXE, {"-q", "-C", dir.file("in"), dir.file("SETUP"), "tree"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    for (Runner who : {Runner::this_user, Runner::ordinary_user}) {
        SCOPED_TRACE(runs_as_root(who) ? "as root" : "as an ordinary user");
        std::string out = who == Runner::this_user ? "out" : "out_user";
        RunResult r = extract_as(who, dir, dir.file("SETUP"), out);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
        expect_tree_back(dir, out, who);
    }

    // A stored mode without search permission on a parent is set after the
    // directories below it, which an ordinary user could not reach after.
    fs::create_directories(dir.file("in/sealed/inner"));
    set_mode_and_time(dir.file("in/sealed/inner"), 0750, 1500000200);
    set_mode_and_time(dir.file("in/sealed"), 0700, 1500000300);
    PackOptions options = tree_options(dir, "SEALED");
    options.inputs = {"sealed"};
    std::string error;
    std::vector<PackEntry> entries = collect_entries(options, &error);
    ASSERT_EQ(error, "");
    for (PackEntry& e : entries)
        if (e.name == "sealed") {
            e.mode = (e.mode & ~07777u) | 0600;
            set_entry_time(e, e.mtime_seconds, e.mtime_nanoseconds);
        }
    ASSERT_EQ(write_archive(options, entries), "");
    RunResult r = extract_as(Runner::ordinary_user, dir, dir.file("SEALED"), "out_sealed");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    struct stat sealed = lstat_of(dir.file("out_sealed/sealed"));
    EXPECT_EQ(sealed.st_mode & 07777, given(0600, Runner::ordinary_user)) << r.out;
    EXPECT_EQ(sealed.st_mtim.tv_sec, 1500000300);
    // Looked into with search permission given back, as its owner may.
    ASSERT_EQ(chmod(dir.file("out_sealed/sealed").c_str(), 0700), 0);
    struct stat inner = lstat_of(dir.file("out_sealed/sealed/inner"));
    EXPECT_EQ(inner.st_mode & 07777, given(0750, Runner::ordinary_user)) << r.out;
    EXPECT_EQ(inner.st_mtim.tv_sec, 1500000200) << r.out;
}

// The recorded time is UTC: extracting in another time zone gives the
// same instants.
TEST(PosixMetadata, TimesDoNotDependOnTheTimeZone) {
    TempDir dir;
    make_tree(dir);
    RunResult packed = run_program(OBZPACK_EXE, {"-q", "-C", dir.file("in"), dir.file("SETUP"), "tree"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    for (const char* zone : {"TZ=Pacific/Auckland", "TZ=America/Los_Angeles"}) {
        SCOPED_TRACE(zone);
        fs::remove_all(dir.file("out"));
        RunResult r = run_program("/usr/bin/env", {zone, dir.file("SETUP"), "-x", "-y", dir.file("out") + "/"});
        EXPECT_EQ(r.exit_code, 0) << r.out;
        expect_tree_back(dir, "out");
    }
}

// The same tree packed with the records left out gives what any archive
// gives: modes from the umask and the read-only attribute, DOS dates.
TEST(PosixMetadata, WithoutRecordsDosDatesAndAttributesOnly) {
    TempDir dir;
    make_tree(dir);
    PackOptions options = tree_options(dir, "PLAIN");
    std::string error;
    std::vector<PackEntry> entries = collect_entries(options, &error);
    ASSERT_EQ(error, "");
    std::map<std::string, uint32_t> dos_dates;
    for (PackEntry& e : entries) {
        ASSERT_EQ(e.fields.extended_headers.size(), 1u) << e.name;
        e.fields.extended_headers.clear();
        dos_dates[e.name] = e.fields.date_time;
    }
    ASSERT_EQ(write_archive(options, entries), "");
    RunResult r = run_program(dir.file("PLAIN"), {"-x", "-y", dir.file("out") + "/"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    unsigned fresh_file = 0666 & ~creation_mask();
    for (const TreeFile& f : tree_files) {
        SCOPED_TRACE(f.name);
        std::string stored = stored_form("tree/" + f.name);
        // Without the record nothing says the names are UTF-8: they are
        // read as the DOS code page, each byte a character of its own.
        const std::string name = utf8_of_code_page_437(f.name);
        struct stat st = lstat_of(dir.file("out/tree/" + name));
        EXPECT_EQ(dir.read("out/tree/" + name), f.content);
        EXPECT_EQ(st.st_mode & 07777, fresh_file);
        EXPECT_EQ(st.st_mtim.tv_sec, local_time_of_dos(dos_dates.at(stored)));
    }
    struct stat st = lstat_of(dir.file("out/tree/private"));
    EXPECT_EQ(st.st_mode & 07777, 0777 & ~creation_mask());
}

// One entry whose record is damaged in one way or another, and one whose
// record is sound, in the same archive.
TEST(PosixMetadata, DamagedRecordIsIgnoredWithAWarning) {
    PosixRecord good;
    good.mode = 0100751;
    good.mtime_seconds = 1234567890;
    PosixRecord directory_on_file = good;
    directory_on_file.mode = 0040700;
    uint32_t dos = dos_time(2001, 2, 3, 4, 5, 6);
    struct Row {
        const char* what;
        Bytes record;
        bool bad_crc;
        bool damaged;
    } rows[] = {
        {"sound", build_posix_record(good), false, false},
        {"bad CRC", build_posix_record(good), true, true},
        {"bad tag", [&] {
             Bytes b = build_posix_record(good);
             b.insert(b.end(), {0x10, 0, 0});
             return b;
         }(),
         false, true},
        {"bad length", [&] {
             Bytes b = build_posix_record(good);
             b[6] = 5;
             return b;
         }(),
         false, true},
        {"directory mode on a file", build_posix_record(directory_on_file), false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        HeaderFields f = stored_entry("DATA.BIN", to_bytes("data"));
        f.date_time = dos;
        f.extended_headers.push_back(row.record);
        Bytes archive = make_archive(main_header(), {{f, to_bytes("data")}});
        if (row.bad_crc) {
            // The record's CRC follows it; turn one of its bits.
            auto at = std::search(archive.begin(), archive.end(), row.record.begin(), row.record.end());
            ASSERT_NE(at, archive.end());
            at[static_cast<long>(row.record.size())] ^= 0x01;
        }
        write_sfx(dir.file("SETUP"), archive);
        RunResult r = run_program(dir.file("SETUP"), {"-x", "-y", dir.file("out") + "/"});
        struct stat st = lstat_of(dir.file("out/DATA.BIN"));
        EXPECT_EQ(dir.read("out/DATA.BIN"), "data");
        if (row.damaged) {
            EXPECT_NE(r.out.find("/out/DATA.BIN, Warning! Damaged POSIX record ignored  "), std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find("OK        \n"), std::string::npos) << r.out;
            EXPECT_EQ(r.exit_code, 1) << r.out;
            EXPECT_EQ(r.out.find("error(s)"), std::string::npos) << r.out;
            EXPECT_EQ(st.st_mode & 07777, 0666 & ~creation_mask());
            EXPECT_EQ(st.st_mtime, local_time_of_dos(dos));
        } else {
            EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
            EXPECT_EQ(r.exit_code, 0) << r.out;
            EXPECT_EQ(st.st_mode & 07777, given(0751));
            EXPECT_EQ(st.st_mtime, 1234567890);
        }
    }
}

// A file that fails its CRC is deleted as ever: the recorded mode, which
// here would not let the file be opened again, is not given to it.
TEST(PosixMetadata, FileWithABadCrcIsDeletedWhateverItsMode) {
    TempDir dir;
    PosixRecord write_only;
    write_only.mode = 0100200;
    write_only.mtime_seconds = 1234567890;
    HeaderFields f = stored_entry("DATA.BIN", to_bytes("data"));
    f.file_crc ^= 1;
    f.extended_headers.push_back(build_posix_record(write_only));
    write_sfx(dir.file("SETUP"), make_archive(main_header(), {{f, to_bytes("data")}}));
    RunResult r = extract_as(Runner::ordinary_user, dir, dir.file("SETUP"), "out");
    EXPECT_NE(r.out.find("CRC error!\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 3) << r.out;
    EXPECT_FALSE(dir.exists("out/DATA.BIN")) << r.out;
}

// A target directory with a default ACL gives new files the ACL's bits, not
// the umask's: the recorded modes still come back exactly, both ones wider
// and ones narrower than the ACL lets a new file have.
TEST(PosixMetadata, ModesComeBackUnderADefaultAcl) {
    TempDir dir;
    fs::create_directories(dir.file("out"));
    // Version 2; owner rw, owning group nothing, others nothing.
    const unsigned char acl[] = {2, 0, 0, 0, 0x01, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,
                                 0x04, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0x20, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
    if (setxattr(dir.file("out").c_str(), "system.posix_acl_default", acl, sizeof acl, 0) != 0)
        GTEST_SKIP() << "no ACLs on this file system";
    std::vector<std::pair<HeaderFields, Bytes>> entries;
    const std::vector<std::pair<std::string, unsigned>> files = {{"WIDE.BIN", 0644}, {"OWN.BIN", 0600}};
    for (const auto& [name, mode] : files) {
        PosixRecord record;
        record.mode = 0100000 | mode;
        record.mtime_seconds = 1234567890;
        HeaderFields f = stored_entry(name, to_bytes("data"));
        f.extended_headers.push_back(build_posix_record(record));
        entries.push_back({f, to_bytes("data")});
    }
    write_sfx(dir.file("SETUP"), make_archive(main_header(), entries));
    RunResult r = extract_as(Runner::this_user, dir, dir.file("SETUP"), "out");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    for (const auto& [name, mode] : files)
        EXPECT_EQ(lstat_of(dir.file("out/" + name)).st_mode & 07777, given(mode)) << name << "\n" << r.out;
}

// Links packed as links: one inside the tree comes back as a link, one
// leading out is refused with its reason and counts one error, a dangling
// one inside comes back dangling. A reader that skips the records sees
// small files that name the targets.
TEST(PosixMetadata, LinksComeBackAsLinksWhenTheyStayInside) {
    TempDir dir;
    make_tree(dir);
    fs::create_directories(dir.file("links"));
    // A link the user already has in the target directory, leading out.
    fs::create_directories(dir.file("out/tree"));
    fs::create_symlink("/etc", dir.file("out/tree/user_link"));
    struct Link {
        const char* name;
        const char* target;
        bool made;
        std::string reason;
    } links[] = {
        {"tree/link_in", "bin/run.sh", true, ""},
        {"tree/bin/up_and_back", "../secret.txt", true, ""},
        {"tree/dangling", "missing/file", true, ""},
        // Chains of links inside the tree are judged by where they end.
        {"tree/chain", "link_in", true, ""},
        {"tree/chain_up", "bin/up_and_back", true, ""},
        {"tree/link_out", "../../etc/passwd", false, "Link leads out of the target directory, "},
        {"tree/absolute", "/etc/passwd", false, "Link to an absolute path, "},
        {"tree/climb_after_name", "bin/../../x", false, "Link leads out of the target directory, "},
        {"tree/through_user_link", "user_link/passwd", false,
         "Link leads through the symbolic link " + dir.file("out") + "/tree/user_link, "},
    };
    PackOptions options = tree_options(dir, "SETUP");
    std::string error;
    std::vector<PackEntry> entries = collect_entries(options, &error);
    ASSERT_EQ(error, "");
    int n = 0;
    // Each link with a time of its own, which comes back on the link.
    auto link_time = [](int k) { return timespec{static_cast<time_t>(1600003000 + k), 125000000}; };
    for (const Link& l : links) {
        std::string source = dir.file("links/" + std::to_string(n));
        fs::create_symlink(l.target, source);
        struct timespec times[2] = {link_time(n), link_time(n)};
        ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        ++n;
        std::string stored = stored_form(l.name);
        entries.push_back(link_entry(source, stored));
    }
    ASSERT_EQ(write_archive(options, entries), "");

    RunResult r = run_program(dir.file("SETUP"), {"-x", "-y", dir.file("out") + "/"});
    expect_tree_back(dir, "out");
    int refused = 0;
    n = 0;
    for (const Link& l : links) {
        SCOPED_TRACE(l.name);
        std::string path = dir.file(std::string("out/") + l.name);
        timespec time = link_time(n++);
        if (l.made) {
            ASSERT_TRUE(fs::is_symlink(path)) << r.out;
            EXPECT_EQ(fs::read_symlink(path).string(), l.target);
            struct stat st = lstat_of(path);
            EXPECT_EQ(st.st_mtim.tv_sec, time.tv_sec);
            EXPECT_EQ(st.st_mtim.tv_nsec, time.tv_nsec);
        } else {
            ++refused;
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << r.out;
            std::string stored = stored_form(l.name);
            EXPECT_NE(r.out.find(l.reason + "Skipped " + stored + "\n"), std::string::npos) << r.out;
        }
    }
    EXPECT_EQ(dir.read("out/tree/link_in"), dir.read("in/tree/bin/run.sh"));
    EXPECT_EQ(dir.read("out/tree/chain_up"), dir.read("in/tree/secret.txt"));
    EXPECT_NE(r.out.find("Found     4 error(s)!"), std::string::npos) << r.out;
    EXPECT_NE(r.exit_code, 0);

    // Without the records the links are small files that name their targets.
    for (PackEntry& entry : entries) entry.fields.extended_headers.clear();
    options.output = dir.file("PLAIN");
    ASSERT_EQ(write_archive(options, entries), "");
    RunResult plain = run_program(dir.file("PLAIN"), {"-x", "-y", dir.file("plain") + "/"});
    EXPECT_EQ(plain.exit_code, 0) << plain.out;
    for (const Link& l : links) {
        std::string path = dir.file(std::string("plain/") + l.name);
        EXPECT_FALSE(fs::is_symlink(path)) << l.name;
        EXPECT_EQ(dir.read(std::string("plain/") + l.name), l.target) << l.name;
    }

    // e, which writes bare names into one directory, judges the links where
    // they land: up_and_back now leads out.
    RunResult e = run_program(dir.file("SETUP"), {"-e", "-y", dir.file("flat") + "/", "up_and_back", "link_in"});
    EXPECT_TRUE(fs::is_symlink(dir.file("flat/link_in"))) << e.out;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("flat/up_and_back")))) << e.out;
}

}  // namespace

namespace {

// Headers and records are taken from the stream's buffer where they lie in
// it whole and read piece by piece where they cross its end: with buffers
// of a few bytes, every header and record crosses one somewhere. Every
// buffer size gives the same messages and the same files: modes and times
// from sound records, a warning for a damaged one, other extended headers
// passed over.
TEST(PosixMetadata, RecordsReadAlikeWhereverTheArchiveBufferEnds) {
    std::vector<std::pair<HeaderFields, Bytes>> entries;
    std::vector<unsigned> modes;
    for (int i = 0; i < 24; ++i) {
        Bytes data = noise_bytes(static_cast<size_t>(37 * i + i * i), static_cast<unsigned>(i));
        HeaderFields f = stored_entry("F" + std::to_string(i) + ".BIN", data);
        PosixRecord record;
        record.mode = 0100600 | static_cast<unsigned>(i % 8) << 3 | static_cast<unsigned>(i % 5);
        record.mtime_seconds = 1300000000 + 4099 * i;
        if (i % 3 == 1) f.extended_headers.push_back(noise_bytes(static_cast<size_t>(5 + i), 99));  // not a record
        Bytes built = build_posix_record(record);
        if (i % 7 == 3) built.push_back(0x10);  // a field cut short: damaged
        f.extended_headers.push_back(built);
        modes.push_back(i % 7 == 3 ? 0 : record.mode);
        entries.push_back({f, data});
    }
    TempDir dir;
    write_sfx(dir.file("SETUP"), make_archive(main_header(), entries));
    std::string first_out;
    for (const char* buffer : {"", "-&b1", "-&b3", "-&b29", "-&b200"}) {
        SCOPED_TRACE(*buffer ? buffer : "default buffer");
        fs::remove_all(dir.file("out"));
        std::vector<std::string> args = {"-x", "-y"};
        if (*buffer) args.push_back(buffer);
        args.push_back(dir.file("out") + "/");
        RunResult r = run_program(dir.file("SETUP"), args);
        EXPECT_EQ(count_of(r.out, "Warning! Damaged POSIX record ignored"), 3u) << r.out;
        EXPECT_NE(r.out.find("   24 file(s)\n"), std::string::npos) << r.out;
        if (first_out.empty()) first_out = r.out;
        EXPECT_EQ(r.out, first_out);
        for (size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(i);
            std::string path = dir.file("out/F" + std::to_string(i) + ".BIN");
            struct stat st = lstat_of(path);
            EXPECT_EQ(dir.read("out/F" + std::to_string(i) + ".BIN").size(), entries[i].second.size());
            if (modes[i] == 0) {
                EXPECT_EQ(st.st_mode & 07777, 0666 & ~creation_mask());
            } else {
                EXPECT_EQ(st.st_mode & 07777, given(modes[i] & 07777));
                EXPECT_EQ(st.st_mtime, 1300000000 + 4099 * static_cast<int64_t>(i));
            }
        }
    }
}

}  // namespace
