// The file-system services that listing, extraction and the overwrite
// decisions rely on, each on real files in a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/records.h"
#include "entries/file_services.h"
#include "frame/errors.h"
#include "host/host.h"
#include "host/stream.h"
#include "support/harness.h"
#include "support/pty.h"
#include "unit/host/host_files_holder.h"

namespace {

// Reads to the first call that returns 0. Appending by count keeps NUL bytes and a short last
// block intact.
std::string read_all(Stream* s) {
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = stream_read(s, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
}

// Either separator finds the file, and a directory counts as existing. An empty path, a missing
// parent and an unknown drive are plain "no" answers, not errors.
TEST(FileExists, FilesAndDirectoriesExistOthersDoNot) {
    TempDir dir;
    dir.write("SUB/F.TXT", "f");
    EXPECT_TRUE(file_exists(dir.file("SUB/F.TXT")));
    EXPECT_TRUE(file_exists(dir.path + "\\SUB\\F.TXT"));
    EXPECT_TRUE(file_exists(dir.file("SUB")));
    EXPECT_FALSE(file_exists(dir.file("SUB/G.TXT")));
    EXPECT_FALSE(file_exists(dir.file("NONE/F.TXT")));
    EXPECT_FALSE(file_exists(""));
    EXPECT_FALSE(file_exists("Q:\\NO\\SUCH.TXT"));  // a drive this host does not have
}

TEST(FileStatus, ReportsSizeDateKindAndAttributes) {
    TempDir dir;
    dir.write("F.TXT", "12345");
    std::string path = dir.file("F.TXT");
    // The date is set first so that the status can be compared with a known value. The seconds are
    // even because the packed format stores them halved.
    ASSERT_EQ(set_file_time(path, dos_time(1999, 12, 31, 23, 59, 58)), 0);
    FileStatus st;
    ASSERT_EQ(file_status(path, &st), 0);
    EXPECT_EQ(st.size, 5u);
    EXPECT_EQ(st.date_time, dos_time(1999, 12, 31, 23, 59, 58));
    // Kind 0 is a plain file; a directory reports 3 further down.
    EXPECT_EQ(st.kind, 0);
    EXPECT_EQ(st.attributes, 0x20);
    EXPECT_EQ(st.archive_bit, 1);
    // Setting 0x01 alone replaces the whole set of attributes, so the archive bit the new file
    // started with goes away, and archive_bit must follow it.
    ASSERT_EQ(set_file_attributes(path, 0x01), 0);
    ASSERT_EQ(file_status(path, &st), 0);
    EXPECT_EQ(st.attributes & 0x21, 0x01);
    EXPECT_EQ(st.archive_bit, 0);
    ASSERT_EQ(file_status(dir.path, &st), 0);
    EXPECT_EQ(st.kind, 3);
    EXPECT_EQ(st.attributes & 0x10, 0x10);
    EXPECT_EQ(file_status(dir.file("MISSING"), &st), -1);
}

// ---------------------------------------------------------------------------
TEST(FreeDiskSpace, UnknownDrivesFitEveryNeed) {
    // The answer for a drive that cannot be measured is the largest signed 32-bit value, so a
    // check for enough space passes. 0xFFFF sectors per cluster is how a caller can tell this case
    // from a real measurement. Even a drive c: is unknown here, whatever follows the colon.
    for (const char* path : {"Q:\\", "Q:", "  Q:\\X", "c:\\dir\\file.txt"}) {
        EXPECT_EQ(free_disk_space(path), 2147483647u) << path;
        EXPECT_EQ(disk_free_info(path).sectors_per_cluster, 0xFFFFu) << path;
    }
}

TEST(FreeDiskSpace, MeasuresTheFileSystemOfThePathAndSaturates) {
    TempDir dir;
    struct statvfs vfs;
    ASSERT_EQ(statvfs(dir.path.c_str(), &vfs), 0);
    // Widened before multiplying, so that a large disk does not overflow. f_bavail counts the
    // blocks open to unprivileged users, in units of f_frsize.
    uint64_t available = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    // The service answers in 32 bits and stops at 2147483647: a disk with 10 GiB free reports just
    // that.
    uint64_t expect = available > 2147483647u ? 2147483647u : available;
    // NEW/DIR does not exist. The measurement must still come from the file system that would hold
    // it, since space is checked before directories are made.
    uint32_t measured = free_disk_space(dir.path + "/NEW/DIR/");
    // Other programs write to the same disk meanwhile: allow a little drift.
    EXPECT_NEAR(static_cast<double>(measured), static_cast<double>(expect), 64.0 * 1024 * 1024);
    EXPECT_LE(measured, 2147483647u);
    DiskFreeInfo info = disk_free_info(" " + dir.path);  // leading blanks are skipped
    ASSERT_NE(info.sectors_per_cluster, 0xFFFFu);
    // The product is what counts, as the listing rounds sizes to it; how it is split into sectors
    // and clusters is left open.
    EXPECT_EQ(info.bytes_per_sector * info.sectors_per_cluster, vfs.f_frsize);
    EXPECT_GT(info.total_clusters, 0u);
    EXPECT_LE(info.available_clusters, info.total_clusters);
    EXPECT_GT(disk_free_info("").sectors_per_cluster, 0u);  // the current directory
}

// ---------------------------------------------------------------------------
class OpenShared : public ::testing::Test {
protected:
    // settings is shared by the whole test program, so a no_share left on would change how later
    // tests open files.
    void TearDown() override { settings.no_share = 0; }
    TempDir dir;
};

TEST_F(OpenShared, ModesCreateTruncateAppendAndRefuse) {
    struct Case {
        const char* mode;
        bool existing;      // the file exists with "old\n" before the open
        bool opens;
        const char* write;  // written through the stream ("" = nothing)
        const char* after;  // bytes of the file afterwards
    } cases[] = {
        {"w", true, true, "a\nb\n", "a\r\nb\r\n"},  // truncates, text mode
        {"wb", true, true, "a\nb\n", "a\nb\n"},
        {"w", false, true, "x", "x"},
        {"a", true, true, "new\n", "old\nnew\r\n"},
        {"ab", false, true, "n\n", "n\n"},
        {"r+b", true, true, "O", "Old\n"},
        {"rb+", false, false, "", ""},
        {"r", false, false, "", ""},
        {"x", true, false, "", "old\n"},
        {"", true, false, "", "old\n"},
    };
    for (const Case& c : cases) {
        std::string path = dir.file("F.TXT");
        // Clears what the case before left behind. The result is ignored because the file may well
        // be missing.
        unlink(path.c_str());
        if (c.existing) dir.write("F.TXT", "old\n");
        Stream* s = open_shared(path, c.mode);
        EXPECT_EQ(s != nullptr, c.opens) << c.mode;
        if (s) {
            // An empty text still makes a write of 0 bytes, which must return 0 and leave the
            // stream fit to close without an error.
            std::string w = c.write;
            EXPECT_EQ(stream_write(s, w.data(), w.size()), w.size()) << c.mode;
            EXPECT_EQ(stream_close(s), 0);
        }
        // Also checked after a refused open: "x" and "" must leave the old bytes alone. For the
        // missing files of "rb+" and "r" the expected text is empty. In the "a" case the old LF
        // stays bare, because only text written through the stream is translated.
        EXPECT_EQ(dir.read("F.TXT"), c.after) << c.mode;
    }
}

TEST_F(OpenShared, TextModeReadsLineEndsAndStopsAtCtrlZ) {
    // A CR of its own is data, and the byte after it is kept.
    dir.write("T.TXT", std::string("one\r\na\rb\r\n\x1Atail"));
    Stream* s = open_shared(dir.file("T.TXT"), "r");
    ASSERT_NE(s, nullptr);
    // Each CR LF became one LF, the lone CR before b stayed, and the 0x1A ended the text, so
    // neither it nor "tail" is returned.
    EXPECT_EQ(read_all(s), "one\na\rb\n");
    stream_close(s);
    s = open_shared(dir.file("T.TXT"), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(read_all(s), std::string("one\r\na\rb\r\n\x1Atail"));
    stream_close(s);
}

// Text written in pieces of every size through buffers of every size, down
// to one that just holds a CR LF, gets CR LF line ends and nothing else.
TEST_F(OpenShared, TextModeWritesCrLfAcrossBufferBoundaries) {
    std::string text;
    // Line ends fall on multiples of 7 and of 11, so their spacing varies and some are adjacent,
    // as at 21 and 22. The text also begins with one, at 0.
    for (int i = 0; i < 3000; ++i) text += (i % 7 == 0 || i % 11 == 0) ? '\n' : static_cast<char>('a' + i % 26);
    // Lines of every length up to beyond two 16-byte blocks, twice over, so
    // that line ends fall on every place of a block.
    for (int round = 0; round < 2; ++round)
        for (int length = 0; length < 40; ++length) text += std::string(static_cast<size_t>(length), 'x') + '\n';
    text += "\n\n\nend";
    std::string expected;
    // The expected bytes are built one character at a time, with no buffer or block that could
    // share a mistake with the stream.
    for (char c : text) {
        if (c == '\n') expected += '\r';
        expected += c;
    }
    std::string path = dir.file("T.TXT");
    // The sizes lie around the awkward places: 17, 18 and 19 just beyond a 16-byte block, 33 just
    // beyond two. At 8192 the whole output of 5392 bytes fits in the buffer, so nothing has to
    // leave it before the close.
    for (size_t capacity : {0, 1, 2, 3, 7, 17, 18, 19, 33, 64, 8192}) {
        for (size_t piece : {1, 2, 5, 16, 17, 333, 4096}) {
            Stream* s = open_shared(path, "w");
            ASSERT_NE(s, nullptr);
            // Set before the first write, so that the whole text goes through a buffer of this
            // size.
            stream_set_buffer(s, capacity);
            for (size_t at = 0; at < text.size(); at += piece) {
                // The last piece is usually shorter: the text has 4646 bytes, so pieces of 4096
                // make one full write and one of 550.
                size_t n = std::min(piece, text.size() - at);
                ASSERT_EQ(stream_write(s, text.data() + at, n), n) << capacity << "/" << piece;
            }
            // Buffered bytes may reach the file as late as the close, so it must succeed before
            // the file is read back.
            ASSERT_EQ(stream_close(s), 0);
            EXPECT_EQ(dir.read("T.TXT"), expected) << "buffer " << capacity << ", pieces of " << piece;
        }
    }
}

TEST_F(OpenShared, AccessFollowsTheMode) {
    dir.write("F.TXT", "data");
    Stream* s = open_shared(dir.file("F.TXT"), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->readable);
    EXPECT_FALSE(s->writable);
    // A stream opened for reading takes nothing and reports 0 bytes written. The failure sticks to
    // the stream, which is why the close below is not 0.
    EXPECT_EQ(stream_write(s, "x", 1), 0u);
    EXPECT_NE(stream_close(s), 0);  // close reports the refused write too
    s = open_shared(dir.file("F.TXT"), "ab");
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->readable);
    EXPECT_TRUE(s->writable);
    stream_close(s);
    // The plus adds reading to an append stream; without it, as just above, append is write-only.
    s = open_shared(dir.file("F.TXT"), "a+b");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->readable && s->writable);
    stream_close(s);
}

TEST_F(OpenShared, AnOutputKeepsOtherWritersOutUnlessSharingIsOff) {
    dir.write("OUT.BIN", "");
    std::string path = dir.file("OUT.BIN");
    Stream* out = open_shared(path, "wb");
    ASSERT_NE(out, nullptr);
    {
        // Another run reading it is fine; another run writing it is not.
        OpenElsewhere reader(path, access_read, create_none, share_deny_none);
        EXPECT_TRUE(reader.opened);
        // The first open still denies writing to others, so this one must fail. Had it gone
        // through, create_truncate would have emptied the output while it is being written.
        OpenElsewhere writer(path, access_write, create_truncate, share_deny_write);
        EXPECT_FALSE(writer.opened);
    }
    stream_close(out);
    // Sharing is settled when a file is opened, so the setting changes between the close of the
    // first stream and the second open.
    settings.no_share = 1;
    out = open_shared(path, "wb");
    ASSERT_NE(out, nullptr);
    OpenElsewhere writer(path, access_write, create_truncate, share_deny_write);
    EXPECT_TRUE(writer.opened);
    stream_close(out);
}

TEST_F(OpenShared, ReadOnlyFileOpensOnlyForReading) {
    dir.write("RO.TXT", "ro");
    std::string path = dir.file("RO.TXT");
    // The attribute is set after the file has its contents, because a read-only file refuses the
    // later opens for writing.
    ASSERT_EQ(set_file_attributes(path, 0x01), 0);
    EXPECT_EQ(open_shared(path, "w"), nullptr);
    EXPECT_EQ(open_shared(path, "r+"), nullptr);
    Stream* s = open_shared(path, "r");
    ASSERT_NE(s, nullptr);
    stream_close(s);
    // The refused "w" must fail before it truncates, so the two bytes are still there.
    EXPECT_EQ(dir.read("RO.TXT"), "ro");
}

// ---------------------------------------------------------------------------
TEST(OpenOrFail, FailureEndsTheRunWithCannotOpen) {
    TempDir dir;
    std::string path = dir.file("MISSING.LST");
    InProcessRun run;
    // In this process the end of a run arrives as a RunEnded exception carrying the exit value. If
    // open_or_fail returned instead, the ADD_FAILURE line would report it, since no other check in
    // the block would notice.
    try {
        open_or_fail(path, "r");
        ADD_FAILURE() << "the run went on";
    } catch (const RunEnded& e) {
        EXPECT_EQ(e.code, exit_value(ErrorCode::cannot_open));
    }
    // The message starts on a line of its own and names the path exactly as it was given.
    EXPECT_NE(run.output().find("\nCan't open " + path + "\n"), std::string::npos) << run.output();
}

TEST(OpenOrFail, OverwriteReadOnlyClearsTheAttributesOfAWrite) {
    TempDir dir;
    dir.write("RO.TXT", "old");
    std::string path = dir.file("RO.TXT");
    InProcessRun run;
    // 0x21 is archive plus read-only. The setting is turned on only after this, and the read comes
    // before the write, so that the attributes can be checked in between.
    ASSERT_EQ(set_file_attributes(path, 0x21), 0);
    // Reading leaves the attributes as they are, even with -j.
    settings.overwrite_readonly = 1;
    Stream* s = open_or_fail(path, "r");
    close_if_open(s);
    FileStatus st;
    ASSERT_EQ(file_status(path, &st), 0);
    EXPECT_EQ(st.attributes & 0x01, 0x01);
    // This open succeeds only because the read-only attribute is cleared first; the plain
    // open_shared refuses such a file.
    s = open_or_fail(path, "wb");
    ASSERT_NE(s, nullptr);
    stream_write(s, "new", 3);
    EXPECT_EQ(close_if_open(s), 0);
    EXPECT_EQ(dir.read("RO.TXT"), "new");
    // Closing a stream that was not opened counts as success, so callers can close without
    // checking for null.
    EXPECT_EQ(close_if_open(nullptr), 0);
}

// ---------------------------------------------------------------------------
TEST(CharacterDevice, DeviceNamesAreCharacterDevicesFilesAreNot) {
    TempDir dir;
    // As on DOS, a device name keeps its meaning behind a directory and with an extension:
    // DIR\NUL.TXT is still the null device. NULL.TXT below differs by one letter and must be an
    // ordinary file.
    Stream* nul = open_shared(dir.path + "\\NUL.TXT", "wb");
    ASSERT_NE(nul, nullptr);
    EXPECT_TRUE(is_character_device(nul));
    stream_close(nul);
    Stream* prn = open_shared("PRN", "w");
    ASSERT_NE(prn, nullptr);
    EXPECT_TRUE(is_character_device(prn));
    stream_close(prn);
    Stream* file = open_shared(dir.file("NULL.TXT"), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(is_character_device(file));
    stream_close(file);
    EXPECT_FALSE(is_character_device(nullptr));
}

// ---------------------------------------------------------------------------
TEST(SetFileAttributes, KeepsOnlyArchiveSystemHiddenAndReadOnly) {
    TempDir dir;
    dir.write("F.TXT", "f");
    dir.write("D/X", "");
    for (const std::string& name : {std::string("F.TXT"), std::string("D")}) {
        std::string path = dir.file(name);
        // 0x37 includes the directory bit 0x10, which must not turn F.TXT into a directory, and
        // the call must succeed for D as well. The kind is checked below for both.
        ASSERT_EQ(set_file_attributes(path, 0x37), 0) << name;
        FileStatus st;
        ASSERT_EQ(file_status(path, &st), 0);
        EXPECT_EQ(st.attributes & 0x08, 0) << name;  // never a volume label
        EXPECT_EQ(st.attributes & 0x01, 0x01) << name;
        EXPECT_EQ(st.kind, name == "D" ? 3 : 0) << name;  // a directory stays one
        ASSERT_EQ(set_file_attributes(path, 0), 0);
    }
    EXPECT_EQ(set_file_attributes(dir.file("MISSING"), 0x20), -1);
}

TEST(SetFileTime, SetsFilesReadOnlyFilesButNotDirectories) {
    TempDir dir;
    dir.write("F.TXT", "f");
    dir.write("RO.TXT", "r");
    dir.write("D/X", "");
    uint32_t when = dos_time(2000, 1, 1, 0, 0, 0);
    // Made read-only before the date is set: the time must be settable without opening the file
    // for writing in the ordinary way.
    ASSERT_EQ(set_file_attributes(dir.file("RO.TXT"), 0x01), 0);
    for (const char* name : {"F.TXT", "RO.TXT"}) {
        EXPECT_EQ(set_file_time(dir.file(name), when), 0) << name;
        FileStatus st;
        ASSERT_EQ(file_status(dir.file(name), &st), 0);
        EXPECT_EQ(st.date_time, when) << name;
    }
    // Setting the date must not touch the contents, as an open that truncates would.
    EXPECT_EQ(dir.read("F.TXT"), "f");
    EXPECT_EQ(set_file_time(dir.file("D"), when), -1);
    EXPECT_EQ(set_file_time(dir.file("MISSING"), when), -1);
}

// ---------------------------------------------------------------------------
class Deletion : public ::testing::Test {
protected:
    // Both settings are shared with other tests and loosen what may be deleted, so they go back to
    // off even after a failed assertion.
    void TearDown() override {
        settings.no_share = 0;
        settings.overwrite_readonly = 0;
    }
    TempDir dir;
};

TEST_F(Deletion, FileHeldOpenElsewhereIsKept) {
    dir.write("BUSY.TXT", "busy");
    std::string path = dir.file("BUSY.TXT");
    // Held open to the end of the test. It denies nothing to others, and yet its mere presence
    // must defeat an exclusive open.
    OpenElsewhere other(path, access_read, create_none, share_deny_none);
    ASSERT_TRUE(other.opened);
    EXPECT_EQ(can_open_exclusively(path), -1);
    // Deletion follows the same rule as the exclusive open just tried: while that fails, the file
    // is kept.
    EXPECT_EQ(delete_file(path), -1);
    EXPECT_TRUE(dir.exists("BUSY.TXT"));
    // -s turns sharing off: nothing stands in the way then.
    settings.no_share = 1;
    EXPECT_EQ(can_open_exclusively(path), 0);
    EXPECT_EQ(delete_file(path), 0);
    EXPECT_FALSE(dir.exists("BUSY.TXT"));
}

TEST_F(Deletion, FreeFileGoesMissingFileAndDirectoryFail) {
    dir.write("FREE.TXT", "x");
    dir.write("D/X", "");
    EXPECT_EQ(can_open_exclusively(dir.file("FREE.TXT")), 0);
    EXPECT_EQ(delete_file(dir.file("FREE.TXT")), 0);
    EXPECT_FALSE(dir.exists("FREE.TXT"));
    // Once the file is gone, both calls fail with -1. A missing file is not taken as already
    // deleted.
    EXPECT_EQ(can_open_exclusively(dir.file("FREE.TXT")), -1);
    EXPECT_EQ(delete_file(dir.file("FREE.TXT")), -1);
    // A directory is refused with the same -1, and its contents stay.
    EXPECT_EQ(delete_file(dir.file("D")), -1);
    EXPECT_TRUE(dir.exists("D"));
}

TEST_F(Deletion, ReadOnlyFileNeedsOverwriteReadOnly) {
    dir.write("RO.TXT", "x");
    std::string path = dir.file("RO.TXT");
    ASSERT_EQ(set_file_attributes(path, 0x01), 0);
    // Tried first without the setting, because the second attempt removes the file for good.
    EXPECT_EQ(delete_file(path), -1);
    EXPECT_TRUE(dir.exists("RO.TXT"));
    settings.overwrite_readonly = 1;
    EXPECT_EQ(delete_file(path), 0);
    EXPECT_FALSE(dir.exists("RO.TXT"));
}

// ---------------------------------------------------------------------------
TEST(StripPathPrefix, RemovesDrivesDotsAndLeadingSeparators) {
    struct Case {
        const char* path;
        const char* rest;
    } cases[] = {
        {"C:\\DIR\\FILE", "DIR\\FILE"}, {"..\\..\\FILE", "FILE"},  {".DIR\\FILE", ".DIR\\FILE"},
        {".\\A", "A"},                 {"\\\\A\\B", "A\\B"},       {"C:..\\X", "X"},
        {"C:D:\\X", "X"},              {"../x/y", "x/y"},          {"/abs/path", "abs/path"},
        {"...\\X", "...\\X"},          {"A\\..\\B", "A\\..\\B"},   {"", ""},
        {"..", ".."},                  {"C:", ""},                 {"FILE.TXT", "FILE.TXT"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.path + strip_path_prefix(c.path), c.rest) << c.path;
}

// ---------------------------------------------------------------------------
// Each case runs on a path the user gave and on the same path as the output
// of a stored name below the directory (walked without following links).
class MakeDirectories : public ::testing::TestWithParam<bool> {
protected:
    TempDir dir;
    // Ends in a separator, so its length is exactly where the stored name begins in a full path.
    std::string base() const { return dir.path + "\\"; }
    // The path as the case's form has it.
    std::string given(const std::string& path) {
        // In the stored form the path is registered with the length of its trusted base, and the
        // walk for links applies to what comes after it. It must happen before make_directories
        // runs on that path, hence the calls nested in the arguments below.
        if (GetParam()) note_stored_output(path, base().size());
        return path;
    }
    // The registered path outlives a test unless dropped, and would then make a later path of the
    // user's count as a stored one.
    void TearDown() override { forget_stored_output(); }
};

TEST_P(MakeDirectories, AnsweredYesCreatesTheDirectoriesOfAFileNotTheFile) {
    InProcessRun run;
    StdinFromText answer("y\n");
    std::string path = given(base() + "A\\B\\F.TXT");
    // 0 means the directories are there. The type is a file's, so the last part, F.TXT, is not
    // made. The false leaves the question to be asked.
    EXPECT_EQ(make_directories(path, false, type_binary), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("A/B")));
    EXPECT_FALSE(dir.exists("A/B/F.TXT"));
    std::string out = run.output();
    std::string question = path + ", Create this directory? ";
    EXPECT_EQ(out.substr(0, question.size()), question);
    // Two directories, A and B, are missing, but one answer covers both. The search starts at 1 to
    // pass over the question found at the start.
    EXPECT_EQ(out.find(question, 1), std::string::npos) << "asked once: " << out;
}

TEST_P(MakeDirectories, AnsweredNoCreatesNothing) {
    InProcessRun run;
    StdinFromText answer("n\n");
    std::string path = given(base() + "A\\B\\F.TXT");
    // A refusal returns 1, the same value as a failed creation, but prints no error after the
    // question.
    EXPECT_EQ(make_directories(path, false, type_binary), 1);
    EXPECT_FALSE(dir.exists("A"));
    EXPECT_EQ(run.output(), path + ", Create this directory? ");
}

TEST_P(MakeDirectories, DirectoryEntryCreatesItsOwnDirectoryWithoutAsking) {
    InProcessRun run;
    StdinFromText no_input("", true);
    std::string path = given(base() + "A\\B");
    // With type_directory the last part is itself a directory to make, so B is created too. The
    // true skips the question.
    EXPECT_EQ(make_directories(path, true, type_directory), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("A/B")));
    settings.yes_create_dir = 1;  // -zc
    // The second way to skip the question: the argument is false, but the setting answers yes. The
    // path mixes separators, a backslash from base() and slashes after it, and both must divide
    // it.
    EXPECT_EQ(make_directories(given(base() + "C/D/E"), false, type_directory), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("C/D/E")));
    EXPECT_EQ(run.output(), "");
}

TEST_P(MakeDirectories, ExistingPartsAreKeptAFileInTheWayStops) {
    dir.write("A/KEEP.TXT", "k");
    dir.write("FILE", "not a directory");
    InProcessRun run;
    StdinFromText no_input("", true);
    EXPECT_EQ(make_directories(given(base() + "A\\F.TXT"), false, type_binary), 0);  // nothing to make
    EXPECT_EQ(run.output(), "");
    std::string blocked = base() + "FILE";
    // The walk stops at the first part that cannot be a directory, so the message names FILE and
    // not FILE\SUB.
    EXPECT_EQ(make_directories(given(blocked + "\\SUB\\F.TXT"), true, type_binary), 1);
    EXPECT_EQ(run.output(), "Can't make directory " + blocked + "\n");
    EXPECT_TRUE(dir.exists("A/KEEP.TXT"));
}

TEST_P(MakeDirectories, FailedCreationIsReported) {
    InProcessRun run;
    // A dangling link where a directory belongs: it exists for nobody, and
    // nothing can be made there.
    ASSERT_EQ(symlink(dir.file("GONE/DEEPER").c_str(), dir.file("LINK").c_str()), 0);
    std::string link = base() + "LINK";
    // The link's target is missing, so the part looks absent and a creation is tried, which fails
    // because the name is taken by the link. Both forms of the path must report it.
    EXPECT_EQ(make_directories(given(link + "\\F.TXT"), true, type_binary), 1);
    EXPECT_EQ(run.output(), "Can't make directory " + link + "\n");
}

// A link to a directory outside, where a directory of a stored name
// belongs: nothing is made through it.
TEST_P(MakeDirectories, LinkToADirectoryStopsOnlyAStoredPath) {
    // A second directory beside the target, so that anything made through the link shows up there.
    TempDir outside;
    ASSERT_EQ(symlink(outside.path.c_str(), dir.file("LINK").c_str()), 0);
    InProcessRun run;
    StdinFromText no_input("", true);
    std::string link = base() + "LINK";
    if (GetParam()) {
        // The link itself is reported, before SUB is tried. Following it would let a stored name
        // create directories outside the target.
        EXPECT_EQ(make_directories(given(link + "\\SUB\\F.TXT"), true, type_binary), 1);
        EXPECT_EQ(run.output(), "Can't make directory " + link + "\n");
        EXPECT_FALSE(outside.exists("SUB"));
    } else {
        // A path the user gave goes where its links lead.
        EXPECT_EQ(make_directories(given(link + "\\SUB\\F.TXT"), true, type_binary), 0);
        EXPECT_TRUE(outside.exists("SUB"));
    }
}

// Runs each test of the class twice, with false and true. The names replace the bare parameter
// numbers, so a failure tells which form of path broke.
INSTANTIATE_TEST_SUITE_P(Forms, MakeDirectories, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "StoredName" : "UserPath";
                         });

// ---------------------------------------------------------------------------
// The label of the one drive this host has lives in the current directory.
class VolumeLabel : public ::testing::Test {
protected:
    void SetUp() override {
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        // Saved before the change of directory, as it cannot be found again afterwards.
        saved = here;
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    // Goes back while the temporary directory still exists: members are destroyed after TearDown,
    // and later tests should not run in a directory that was removed.
    void TearDown() override { ASSERT_EQ(chdir(saved.c_str()), 0); }
    std::string saved;
    TempDir dir;
};

TEST_F(VolumeLabel, CreatesThenReplacesWithTheEntryDate) {
    uint32_t first = dos_time(1995, 10, 31, 12, 0, 0), second = dos_time(2001, 2, 3, 4, 5, 6);
    // Drive 0 stands for the current one. The label is stored as a file holding the name and a
    // line end, and takes the given date instead of the time of writing.
    EXPECT_EQ(set_volume_label("GAMES", 0, first), 0);
    EXPECT_EQ(dir.read(".volume-label"), "GAMES\n");
    FileStatus st;
    ASSERT_EQ(file_status(dir.file(".volume-label"), &st), 0);
    EXPECT_EQ(st.date_time, first);
    // The second label is as long as the first, so the text alone shows the replacement; the later
    // date shows that it was set again too.
    EXPECT_EQ(set_volume_label("DISK2", 0, second), 0);
    EXPECT_EQ(dir.read(".volume-label"), "DISK2\n");
    ASSERT_EQ(file_status(dir.file(".volume-label"), &st), 0);
    EXPECT_EQ(st.date_time, second);
    // Nothing is left aside.
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename(), ".volume-label");
}

TEST_F(VolumeLabel, ReplacesALinkNotItsTarget) {
    dir.write("TARGET", "untouched");
    ASSERT_EQ(symlink(dir.file("TARGET").c_str(), dir.file(".volume-label").c_str()), 0);
    EXPECT_EQ(set_volume_label("NEW", 0, dos_time(2000, 1, 1, 0, 0, 0)), 0);
    // Writing through the link would have changed TARGET. The label file must take the link's
    // place instead.
    EXPECT_EQ(dir.read("TARGET"), "untouched");
    EXPECT_EQ(dir.read(".volume-label"), "NEW\n");
}

TEST_F(VolumeLabel, ANamedDriveIsNoDriveHere) {
    // A drive given by letter is refused, and the label of the current directory must not be
    // created in its stead.
    EXPECT_NE(set_volume_label("GAMES", 'a', dos_time(2000, 1, 1, 0, 0, 0)), 0);
    EXPECT_FALSE(dir.exists(".volume-label"));
}

}  // namespace
