// The host file layer on real files: sharing modes between two processes,
// the read-only bit for every user, DOS device names, attributes, dates and
// the file system of a path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host.h"
#include "host/posix/posix_host.h"
#include "support/harness.h"
#include "support/pty.h"
#include "unit/host/host_files_holder.h"

namespace {

// The three choices of a host_open call, kept together so that a table row can pair a holder with
// an opener.
struct Mode {
    HostAccess access;
    HostCreate create;
    HostShare share;
};

// Tolerates readers and writers beside it, so only another opener's denial can refuse it.
const Mode input = {access_read, create_none, share_deny_none};

// Truncates on opening and shuts out other writers, but lets an input open in.
const Mode output = {access_write, create_truncate, share_deny_write};

// Writes like output but keeps the contents, which tells a refused truncation apart from one made
// by the holder.
const Mode update = {access_read_write, create_none, share_deny_write};

const Mode exclusive = {access_read, create_none, share_deny_all};

// Same values as exclusive; the separate name marks its use as the holder, where it must keep
// later opens out.
const Mode reader_denying_all = {access_read, create_none, share_deny_all};

const Mode plain_read = {access_read, create_none, share_compat};

const Mode plain_write = {access_write, create_truncate, share_compat};

struct SharingCase {
    const char* name;
    Mode holder;
    Mode opener;
    bool allowed;
};

// A sharing open is refused when either side denies what the other does: output against output
// fails because each denies writing. Denying all also fails against a mere reader already there.
// Compatibility opens stand outside this: plain_read does not hinder an exclusive open, and
// plain_write gets past a holder that denies writing.
const SharingCase sharing_cases[] = {
    {"OutputWhileInputOpen", input, output, true},
    {"InputWhileOutputOpen", output, input, true},
    {"SecondOutputRefused", output, output, false},
    {"UpdateWhileOutputOpenRefused", output, update, false},
    {"OutputWhileUpdateOpenRefused", update, output, false},
    {"TwoInputs", input, input, true},
    {"ExclusiveWhileInputOpenRefused", input, exclusive, false},
    {"ExclusiveWhileOutputOpenRefused", output, exclusive, false},
    {"InputWhileExclusiveOpenRefused", reader_denying_all, input, false},
    {"ExclusiveWhilePlainOpen", plain_read, exclusive, true},
    {"PlainWriteWhileOutputOpen", output, plain_write, true},
};

class Sharing : public ::testing::TestWithParam<SharingCase> {};

TEST_P(Sharing, SecondOpenFollowsTheDosRules) {
    const SharingCase& c = GetParam();
    TempDir dir;
    dir.write("DATA.BIN", "contents");
    std::string path = dir.file("DATA.BIN");
    // The constructor returns only after the second process has reported its open, so the open
    // below cannot run ahead of it.
    OpenElsewhere other(path, c.holder.access, c.holder.create, c.holder.share);
    ASSERT_TRUE(other.opened);
    HostHandle h = host_open(path, c.opener.access, c.opener.create, c.opener.share);
    EXPECT_EQ(h >= 0, c.allowed);
    if (h >= 0) host_close(h);
    // A refused truncating open leaves the file as it was.
    if (!c.allowed) {
        // What is left depends on the holder alone. With output holding, its own open has already
        // emptied the file. With update holding, "contents" must survive although the refused
        // opener asked to truncate.
        EXPECT_EQ(dir.read("DATA.BIN"), c.holder.create == create_truncate ? "" : "contents");
    }
    // Once the other process is gone the open is allowed.
    other.let_go();
    // let_go waits for the process to end, so its hold is gone by now and the same open must
    // succeed for every row.
    h = host_open(path, c.opener.access, c.opener.create, c.opener.share);
    EXPECT_GE(h, 0);
    if (h >= 0) host_close(h);
}

// The row's name becomes part of the test's name, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, Sharing, ::testing::ValuesIn(sharing_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostSharing, RefusedOutputDoesNotTruncateAFileBeingWritten) {
    TempDir dir;
    dir.write("OUT.TXT", "");
    std::string path = dir.file("OUT.TXT");
    OpenElsewhere writer(path, access_read_write, create_none, share_deny_write);
    ASSERT_TRUE(writer.opened);
    // The holder opened without truncating; now put data into the file.
    dir.write("OUT.TXT", "being written");
    // The share has to be won before the file is cut. Truncating as part of the open itself would
    // empty the file even though the call then fails.
    EXPECT_LT(host_open(path, access_write, create_truncate, share_deny_write), 0);
    EXPECT_EQ(dir.read("OUT.TXT"), "being written");
}

// Both opens come from one process. Locks that belong to the process, such as POSIX record locks
// from fcntl, would not conflict here, so the hold must belong to the single open.
TEST(HostSharing, OwnEarlierOpenCountsAsAnotherOpener) {
    TempDir dir;
    dir.write("SELF.DAT", "x");
    std::string path = dir.file("SELF.DAT");
    HostHandle first = host_open(path, access_write, create_none, share_deny_write);
    ASSERT_GE(first, 0);
    EXPECT_LT(host_open(path, access_read, create_none, share_deny_all), 0);
    host_close(first);
    // Closing the first handle must release its hold at once, without waiting for the process to
    // end.
    HostHandle again = host_open(path, access_read, create_none, share_deny_all);
    EXPECT_GE(again, 0);
    host_close(again);
}

// ---------------------------------------------------------------------------
TEST(HostReadOnly, FileWithoutWriteBitsIsNeitherWrittenNorDeleted) {
    TempDir dir;
    dir.write("RO.TXT", "keep me");
    std::string path = dir.file("RO.TXT");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    // Holds for root too (the tests run as root on CI).
    EXPECT_LT(host_open(path, access_write, create_truncate, share_deny_write), 0);
    // Compatibility sharing does not get round the read-only bit, and neither does a mode that
    // leaves the contents alone.
    EXPECT_LT(host_open(path, access_read_write, create_none, share_compat), 0);
    EXPECT_LT(host_open(path, access_write, create_append, share_compat), 0);
    // On POSIX systems deleting depends on the directory's permissions and not on the file's, so
    // the host layer has to refuse this itself.
    EXPECT_NE(host_delete(path), 0);
    EXPECT_EQ(dir.read("RO.TXT"), "keep me");
    HostHandle h = host_open(path, access_read, create_none, share_deny_none);
    ASSERT_GE(h, 0);
    char buffer[16] = {};
    // Seven is the length of "keep me": reading past the end returns the bytes there were, not the
    // size asked for.
    EXPECT_EQ(host_read(h, buffer, sizeof buffer), 7);
    host_close(h);
    // Clearing the bit makes it writable again.
    ASSERT_EQ(host_set_attributes(path, 0), 0);
    h = host_open(path, access_write, create_truncate, share_deny_write);
    EXPECT_GE(h, 0);
    host_close(h);
    EXPECT_EQ(host_delete(path), 0);
    EXPECT_FALSE(dir.exists("RO.TXT"));
}

TEST(HostDirectories, DirectoryIsNeitherOpenedNorDeleted) {
    TempDir dir;
    std::string sub = dir.file("SUB");
    ASSERT_EQ(host_make_directory(sub), 0);
    // An existing directory counts as a failure, so a caller cannot take this result to mean that
    // the directory is missing.
    EXPECT_NE(host_make_directory(sub), 0);  // already there
    EXPECT_LT(host_open(sub, access_read, create_none, share_deny_none), 0);
    EXPECT_LT(host_open(sub, access_write, create_truncate, share_compat), 0);
    EXPECT_NE(host_delete(sub), 0);
    HostFileInfo info;
    ASSERT_EQ(host_file_info(sub, &info), 0);
    EXPECT_TRUE(info.is_directory);
    // Only the directory bit is tested, as other attribute bits may be set beside it.
    EXPECT_EQ(info.dos_attributes & 0x10, 0x10);
}

TEST(HostPaths, BackslashesAreSeparators) {
    TempDir dir;
    dir.write("A/B/C.TXT", "abc");
    // Mixes both separators: the temporary directory's own path keeps its slashes and only the
    // tail uses backslashes.
    std::string dos_form = dir.path + "\\A\\B\\C.TXT";
    EXPECT_EQ(host_native_path(dos_form), dir.path + "/A/B/C.TXT");
    EXPECT_TRUE(host_path_exists(dos_form));
    HostFileInfo info;
    ASSERT_EQ(host_file_info(dos_form, &info), 0);
    EXPECT_EQ(info.size, 3);
    EXPECT_FALSE(host_path_exists(dir.path + "\\A\\B\\D.TXT"));
    // An empty path names nothing here, whereas host_disk_info takes it as the current directory.
    EXPECT_FALSE(host_path_exists(""));
}

// ---------------------------------------------------------------------------
struct DeviceCase {
    const char* name;
    bool is_device;
};

// Device names match in any case and with any extension, but only as a whole: "con.txt" is the
// console, "CONFIG" and "CON_" are files. The numbers end at COM4 and LPT3. In "AB:NUL" two
// letters stand before the colon, so no device is split off and the whole is a file name.
const DeviceCase device_cases[] = {
    {"CON", true},      {"con.txt", true},  {"NUL", true},     {"Nul.Dat", true},   {"PRN", true},
    {"LPT1", true},     {"lpt3.x", true},   {"AUX", true},     {"COM1", true},      {"com4.log", true},
    {"CONFIG", false},  {"NULL", false},    {"COM5", false},   {"LPT4", false},     {"XCON", false},
    {"CON_", false},    {"PRNX.TXT", false}, {"AB:NUL", false},
};

class DeviceNames : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceNames, LastComponentOpensTheHostDevice) {
    const DeviceCase& c = GetParam();
    TempDir dir;
    // In a subdirectory and with either separator.
    std::string path = dir.path + "\\" + c.name;
    // Creating with truncation is the mode that would make a file, so a device name that went
    // unrecognised would show up in the directory below.
    HostHandle h = host_open(path, access_write, create_truncate, share_deny_write);
    ASSERT_GE(h, 0) << c.name;
    EXPECT_EQ(host_is_char_device(h), c.is_device) << c.name;
    // Compares only the first three letters, so CONFIG and CON_ skip the write too, though they
    // are files.
    if (std::strncmp(c.name, "CON", 3) != 0 && std::strncmp(c.name, "con", 3) != 0) {
        // Everything but the console goes to a sink that takes it all.
        EXPECT_EQ(host_write(h, "data", 4), 4);
    }
    host_close(h);
    // A device is never made into a file of that name.
    EXPECT_EQ(dir.exists(c.name), !c.is_device) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceNames, ::testing::ValuesIn(device_cases), [](const auto& info) {
    std::string n;
    // Characters not allowed in a test name become underscores, so "AB:NUL" turns into AB_NUL.
    // Rows must still differ afterwards: "CON." would clash with "CON_". The cast keeps isalnum
    // within its valid range for negative chars.
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// ---------------------------------------------------------------------------
TEST(HostAttributes, DosBitsSurviveWhereTheHostKeepsThem) {
    TempDir dir;
    dir.write("F.TXT", "f");
    std::string path = dir.file("F.TXT");
    HostFileInfo info;
    ASSERT_EQ(host_file_info(path, &info), 0);
    EXPECT_EQ(info.dos_attributes, 0x20);  // never backed up: archive bit
    ASSERT_EQ(host_set_attributes(path, 0x07), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Read-only must clear the write bits of owner, group and others, not just the owner's.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(host_file_info(path, &info), 0);
    unsigned char probe = 0;
    // With room for one byte the call returns 1 only if a value of one byte is stored. A missing
    // attribute, or a file system without user attributes, gives -1.
    bool keeps_user_attributes = getxattr(path.c_str(), "user.dos.attributes", &probe, 1) == 1;
    // 0x07 is read-only, hidden and system. Without the stored byte only read-only survives,
    // because the file mode can express it.
    EXPECT_EQ(info.dos_attributes, keeps_user_attributes ? 0x07 : 0x01);
    ASSERT_EQ(host_set_attributes(path, 0x20), 0);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);
    ASSERT_EQ(host_file_info(path, &info), 0);
    EXPECT_EQ(info.dos_attributes, 0x20);
    ASSERT_EQ(host_set_attributes(path, 0), 0);
    ASSERT_EQ(host_file_info(path, &info), 0);
    // A cleared archive bit also needs the stored byte; without it a writable file is reported as
    // 0x20 again.
    EXPECT_EQ(info.dos_attributes, keeps_user_attributes ? 0 : 0x20);
    if (keeps_user_attributes) {
        // Writing to the file marks it changed again.
        HostHandle h = host_open(path, access_write, create_append, share_deny_write);
        // Nothing is written through this handle: opening for writing and closing already brings
        // the archive bit back.
        ASSERT_GE(h, 0);
        host_close(h);
        ASSERT_EQ(host_file_info(path, &info), 0);
        EXPECT_EQ(info.dos_attributes, 0x20);
    }
}

TEST(HostAttributes, ReadOnlyDirectoryStillTakesNewFiles) {
    TempDir dir;
    std::string sub = dir.file("SUB");
    ASSERT_EQ(host_make_directory(sub), 0);
    ASSERT_EQ(host_set_attributes(sub, 0x01), 0);
    struct stat st;
    ASSERT_EQ(stat(sub.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Taking the write bit from a directory would keep ordinary users from creating files in it,
    // which the DOS attribute does not do. Root could create the file below regardless, so this
    // check covers that case.
    EXPECT_NE(st.st_mode & 0200, 0u);
    HostHandle h = host_open(sub + "/NEW.TXT", access_write, create_truncate, share_deny_write);
    EXPECT_GE(h, 0);
    host_close(h);
}

// ---------------------------------------------------------------------------
TEST(HostDates, HandleTimeIsDosLocalTime) {
    TempDir dir;
    dir.write("T.TXT", "t");
    std::string path = dir.file("T.TXT");
    // DOS times count seconds in steps of two, so the samples use even seconds to come back
    // unchanged.
    const uint32_t times[] = {dos_time(1999, 12, 31, 23, 59, 58), dos_time(2000, 1, 1, 0, 0, 0),
                              dos_time(1980, 1, 1, 0, 0, 0), dos_time(2024, 7, 15, 12, 30, 44)};
    for (uint32_t t : times) {
        HostHandle h = host_open(path, access_read, create_none, share_deny_none);
        ASSERT_GE(h, 0);
        // The handle was opened for reading only, and setting the time must work all the same.
        ASSERT_EQ(host_set_handle_time(h, t), 0);
        host_close(h);
        HostFileInfo info;
        ASSERT_EQ(host_file_info(path, &info), 0);
        EXPECT_EQ(info.dos_date_time, t) << std::hex << t;
        // The host's own clock reading of it is the same local time.
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        struct tm local;
        localtime_r(&st.st_mtime, &local);
        // The top seven bits hold the years since 1980 and bits 11 to 15 the hour. For 1999-12-31
        // 23:59:58 that gives 19 and 23.
        EXPECT_EQ(static_cast<uint32_t>(local.tm_year + 1900 - 1980), t >> 25);
        EXPECT_EQ(static_cast<uint32_t>(local.tm_hour), (t >> 11) & 31);
    }
}

TEST(HostDates, TimesOutsideTheDosRangeAreHeldAtItsEnds) {
    TempDir dir;
    dir.write("OLD.TXT", "o");
    std::string path = dir.file("OLD.TXT");
    struct timespec old_times[2] = {{86400 * 365, 0}, {86400 * 365, 0}};  // 1971
    // Set directly through the system, because a DOS time cannot express a year before 1980.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
    HostFileInfo info;
    ASSERT_EQ(host_file_info(path, &info), 0);
    EXPECT_EQ(info.dos_date_time, dos_time(1980, 1, 1, 0, 0, 0));
}

// ---------------------------------------------------------------------------
TEST(HostDisk, MeasuresTheNearestExistingDirectory) {
    TempDir dir;
    struct statvfs vfs;
    ASSERT_EQ(statvfs(dir.path.c_str(), &vfs), 0);
    HostDiskInfo info;
    // Three levels are missing and the path ends in a separator, so the search has to climb back
    // to the temporary directory to find the same file system.
    ASSERT_EQ(host_disk_info(dir.path + "\\NOT\\YET\\MADE\\", &info), 0);
    EXPECT_EQ(info.cluster_bytes, vfs.f_frsize);
    // Widened before multiplying, so the product is formed in 64 bits whatever the width of the
    // statvfs fields.
    EXPECT_EQ(info.total_bytes, static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize);
    EXPECT_GT(info.available_bytes, 0u);
    ASSERT_EQ(host_disk_info("", &info), 0);  // the current directory
    EXPECT_GT(info.cluster_bytes, 0u);
}

// ---------------------------------------------------------------------------
// Dates: the conversion that avoids rereading the time-zone file gives the
// time mktime gives, also next to the switches of daylight-saving time.
TEST(OutputDates, HandleTimeMatchesTheCalendarAroundDaylightSavingSwitches) {
    const char* saved = std::getenv("TZ");
    // Copied before setenv, which may invalidate the text getenv returned. The pointer itself
    // serves later only to tell an unset TZ from an empty one.
    std::string saved_tz = saved ? saved : "";
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library take up the new zone before any time is converted.
    tzset();
    TempDir dir;
    dir.write("F", "f");
    HostHandle h = host_open(dir.file("F"), access_write, create_none, share_compat);
    ASSERT_GE(h, 0);
    struct Day {
        // Both kinds of switch in two different years, then a leap day and the day on which a
        // signed 32-bit time runs out.
        int year, month, day;
    } days[] = {{2021, 3, 28}, {2021, 10, 31}, {1996, 3, 31}, {1996, 10, 27}, {2000, 2, 29}, {2038, 1, 19}};
    for (const Day& d : days) {
        for (int hour = 0; hour < 24; ++hour) {
            // Covers the hour that does not exist (02:30 on 2021-03-28) and the one that occurs
            // twice (02:30 on 2021-10-31). With six days this makes 432 times, all set through one
            // handle.
            for (int minute : {0, 30, 59}) {
                uint32_t dos = dos_time(d.year, d.month, d.day, hour, minute, 58);
                ASSERT_EQ(host_set_handle_time(h, dos), 0);
                struct stat st;
                // The handle is passed to fstat as it is, so on this host it has to be a plain
                // file descriptor.
                ASSERT_EQ(fstat(h, &st), 0);
                EXPECT_EQ(st.st_mtime, local_time_of_dos(dos)) << d.year << "-" << d.month << "-" << d.day << " "
                                                                << hour << ":" << minute;
            }
        }
    }
    host_close(h);
    if (saved) setenv("TZ", saved_tz.c_str(), 1);
    else unsetenv("TZ");
    // Puts the library back on the restored zone, so that later tests in this process do not
    // convert times in the Berlin one.
    tzset();
}

}  // namespace
