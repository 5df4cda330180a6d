// The critical-error handler in-process: its messages and answers, and which
// host errors reach it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/records.h"
#include "frame/critical.h"
#include "host/host.h"
#include "host/posix/posix_host.h"
#include "support/harness.h"
#include "support/pty.h"

namespace {

// ---------------------------------------------------------------------------
// The handler in-process, answered from redirected input.

DeviceError disk_error(uint8_t code, bool is_write, uint8_t drive) {
    // Only the code, the direction and the drive are set, so disk cases rely on not_disk keeping
    // the value DeviceError starts with. Drives count from zero: 0 is shown as A, 2 as C and 25 as
    // Z.
    DeviceError e;
    e.device_error = code;
    e.is_write = is_write;
    e.drive = drive;
    return e;
}

// The name must have at least eight readable bytes, because exactly eight are copied without a
// terminating zero. Callers therefore pad with spaces: "LPT1    " is four characters and four
// blanks.
DeviceError device_error(uint8_t code, bool is_write, const char* name, bool char_device) {
    DeviceError e;
    e.device_error = code;
    e.is_write = is_write;
    e.not_disk = true;
    e.char_device = char_device;
    std::memcpy(e.device_name, name, 8);
    return e;
}

// One dialogue: keys is the whole text fed to standard input, and shown is everything the run
// prints, the echoed keys included.
struct HandlerCase {
    const char* title;
    DeviceError error;
    std::string keys;
    std::string shown;
    DeviceErrorAction action;
};

const std::string retry_question = "OK to retry (y/n)? ";

// Answers count in either case, while the echo keeps the case typed. An error that is neither disk
// nor character device loses its code and direction: code 12 there gives "Critical device error",
// but "General failure reading drive A" on a disk. In "asgcx\nn" the first six keys are no
// answers, line feed included. Each is echoed and the question is put again without the error
// message, so the question stands seven times before the n ends it.
std::vector<HandlerCase> handler_cases() {
    return {
        {"drive A not ready, Y retries", disk_error(2, false, 0), "y",
         "\r\nNot ready reading drive A\r\n" + retry_question + "y\r\n", DeviceErrorAction::retry},
        {"write protected B, N fails", disk_error(0, true, 1), "N",
         "\r\nWrite protect error writing drive B\r\n" + retry_question + "N\r\n", DeviceErrorAction::fail},
        {"printer out of paper, Q aborts", device_error(9, true, "LPT1    ", true), "q",
         "\r\nPrinter out of paper writing device LPT1    \r\n" + retry_question + "q\r\n",
         DeviceErrorAction::abort},
        {"no disk, no character device", device_error(12, false, "        ", false), "Y",
         "\r\nCritical device error\r\n" + retry_question + "Y\r\n", DeviceErrorAction::retry},
        {"codes above 12, other keys repeat the question", disk_error(200, true, 2), "asgcx\nn",
         "\r\nInternal error writing drive C\r\n" + retry_question + "a\r\n" + retry_question + "s\r\n" +
             retry_question + "g\r\n" + retry_question + "c\r\n" + retry_question + "x\r\n" + retry_question +
             "\n\r\n" + retry_question + "n\r\n",
         DeviceErrorAction::fail},
        {"read fault", disk_error(11, false, 25), "Q",
         "\r\nRead fault reading drive Z\r\n" + retry_question + "Q\r\n", DeviceErrorAction::abort},
        {"general failure, the last code with a text of its own", disk_error(12, false, 0), "n",
         "\r\nGeneral failure reading drive A\r\n" + retry_question + "n\r\n", DeviceErrorAction::fail},
    };
}

TEST(CriticalHandler, MessageFormsAndAnswers) {
    for (const HandlerCase& c : handler_cases()) {
        SCOPED_TRACE(c.title);
        InProcessRun run;
        StdinFromText keys(c.keys);
        DeviceErrorAction action = critical_error_handler(c.error);
        EXPECT_EQ(static_cast<int>(action), static_cast<int>(c.action));
        // The output is compared whole, so a missing echo, an extra line end or one question too
        // many fails the case.
        EXPECT_EQ(run.output(), c.shown);
    }
}

TEST(CriticalHandler, NoKeyToBeHadEndsTheRun) {
    // Both kinds of exhausted input have to end alike, whether the source is an empty file or the
    // null device.
    for (bool null_device : {false, true}) {
        SCOPED_TRACE(null_device ? "NUL" : "redirected file at its end");
        InProcessRun run;
        StdinFromText keys("", null_device);
        // Stays -1 if the handler returns an answer instead of throwing, which the check for 2
        // then reports.
        int code = -1;
        try {
            critical_error_handler(disk_error(2, false, 0));
        } catch (const RunEnded& e) {
            code = e.code;
        }
        EXPECT_EQ(code, 2);
        std::string out = run.output();
        // rfind from position 0 can only match at the very start, so this tests a prefix: the
        // error and the question come out before the input is found to be empty.
        EXPECT_EQ(out.rfind("\r\nNot ready reading drive A\r\n" + retry_question, 0), 0u) << out;
        EXPECT_NE(out.find("\nCan't read file or unexpected end of file\n"), std::string::npos) << out;
    }
}

// ---------------------------------------------------------------------------
// Which failures reach the dialogue, and as what.

struct DescribeCase {
    // One failed operation and its expected description. Rows with asked false stop after the
    // return value is checked, so their remaining fields are only fillers.
    int error_number;
    bool is_write;
    std::string path;  // "@" stands for an existing file of the test
    bool asked;
    int code;
    bool not_disk, char_device;
    int drive;              // for disks
    const char* device;     // for character devices
};

// EIO is the one error here whose code depends on the direction: 10 for writing, 11 for reading. A
// drive letter in the path decides the drive in either case, so "b:game.e01" gives 1. A device is
// known by its last component without the extension, and "out\\prn.txt" becomes "PRN" padded to
// eight characters. An empty path gives neither disk nor character device. The drive 2 in the "@"
// rows is not compared.
const DescribeCase describe_cases[] = {
    {EROFS, true, "@", true, 0, false, false, 2, ""},
    {ENOMEDIUM, false, "@", true, 2, false, false, 2, ""},
    {ENXIO, true, "@", true, 2, false, false, 2, ""},
    {EIO, true, "@", true, 10, false, false, 2, ""},
    {EIO, false, "@", true, 11, false, false, 2, ""},
    {EIO, false, "A:\\SETUP.EXE", true, 11, false, false, 0, ""},
    {ENOMEDIUM, false, "b:game.e01", true, 2, false, false, 1, ""},
    {EIO, true, "LPT1", true, 10, true, true, 0, "LPT1    "},
    {EIO, true, "out\\prn.txt", true, 10, true, true, 0, "PRN     "},
    {EIO, true, "/dev/null", true, 10, true, true, 0, "NULL    "},
    {EIO, false, "", true, 11, true, false, 0, ""},
    // What retrying cannot mend goes back to the caller at once.
    {ENOSPC, true, "@", false, 0, false, false, 0, ""},
    {EFBIG, true, "@", false, 0, false, false, 0, ""},
    {ENOENT, false, "@", false, 0, false, false, 0, ""},
    {EACCES, true, "@", false, 0, false, false, 0, ""},  // not on a read-only mount
    {EISDIR, false, "@", false, 0, false, false, 0, ""},
};

TEST(DeviceErrors, ErrorNumbersAndWhatTheyBecome) {
    TempDir dir;
    dir.write("FILE.DAT", "x");
    // Where the test's files lie decides between A and C.
    int local_drive = host_is_removable(dir.file("FILE.DAT")) ? 0 : 2;
    for (const DescribeCase& c : describe_cases) {
        std::string path = c.path == "@" ? dir.file("FILE.DAT") : c.path;
        SCOPED_TRACE(std::string(std::strerror(c.error_number)) + " " + path);
        DeviceError e;
        // Return value and description belong together: e is looked at only when the error is one
        // to ask about.
        ASSERT_EQ(host_describe_device_error(c.error_number, c.is_write, path, &e), c.asked);
        if (!c.asked) continue;
        EXPECT_EQ(e.device_error, c.code);
        EXPECT_EQ(e.is_write, c.is_write);
        EXPECT_EQ(e.not_disk, c.not_disk);
        EXPECT_EQ(e.char_device, c.char_device);
        if (!c.not_disk) {
            // For the test's own file the expected drive is the one worked out above, since it
            // depends on the machine and not on the table.
            EXPECT_EQ(e.drive, c.path == "@" ? local_drive : c.drive);
        }
        if (c.char_device) {
            // Building a string from the name needs a terminating zero after its eight characters,
            // and the padding blanks count in the comparison.
            EXPECT_EQ(std::string(e.device_name), c.device);
        }
    }
}

TEST(DeviceErrors, WithoutAHandlerNothingIsRetried) {
    // Cleared here so that the result does not depend on a handler set earlier. EIO on a drive is
    // an error the table above would ask about, so the refusal comes from the missing handler
    // alone.
    host_set_device_error_handler(nullptr);
    EXPECT_FALSE(host_device_error_retry(EIO, true, "A:\\X"));
}

}  // namespace
