// Device errors in the real module: the fault seam makes chosen operations
// fail, a read-only mount fails for real; the dialogue answers on a terminal
// and from redirected input.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/pty.h"

namespace {

const std::string retry_question = "OK to retry (y/n)? ";

// ---------------------------------------------------------------------------
// The real module with its fault seam, on a terminal.

// For its lifetime the children of the test get the fault plan.
struct FaultPlan {
    explicit FaultPlan(const std::string& plan) { setenv("DOZADAV_FAULTS", plan.c_str(), 1); }
    ~FaultPlan() { unsetenv("DOZADAV_FAULTS"); }
};

// Larger than an output buffer: the first write fails while the entry is
// being decoded.
const std::string data_text = [] {
    std::string s;
    for (int i = 0; s.size() < 40000; ++i) s += "line " + std::to_string(i) + " of the entry\n";
    return s;
}();

struct FaultCase {
    const char* title;
    std::string plan;
    std::vector<std::string> args;
    std::vector<std::string> keys;  // one per question, in order
    std::string shown;              // the dialogue as the terminal shows it
    std::string after;              // what the run prints after it
    int exit_code;
    bool extracted;
};

std::vector<FaultCase> fault_cases() {
    const std::string q = retry_question;
    return {
        {"write fails once, Y retries", "write:EIO:1", {"-y"}, {"y"},
         "\r\nWrite fault writing drive C\r\n" + q + "y\r\n", "OK        \n", 0, true},
        {"other keys repeat the question", "write:EIO:1", {"-y"}, {"x", "a", "Y"},
         "\r\nWrite fault writing drive C\r\n" + q + "x\r\n" + q + "a\r\n" + q + "Y\r\n", "OK        \n", 0, true},
        {"write fails twice, Y and Y", "write:EIO:2", {"-y"}, {"y", "y"},
         "\r\nWrite fault writing drive C\r\n" + q + "y\r\n\r\nWrite fault writing drive C\r\n" + q + "y\r\n",
         "OK        \n", 0, true},
        {"N fails the write: a full disk to the caller", "write:EIO:1", {"-y"}, {"n"},
         "\r\nWrite fault writing drive C\r\n" + q + "n\r\n", "\nCan't write file. Disk full?\n", 5, false},
        {"Q aborts, the partial output goes", "write:EIO:1", {"-y"}, {"q"},
         "\r\nWrite fault writing drive C\r\n" + q + "q\r\n", "", 2, false},
        {"archive open, Y retries", "open:ENOMEDIUM:1", {"-y"}, {"y"},
         "\r\nNot ready reading drive C\r\n" + q + "y\r\n", "OK        \n", 0, true},
        {"archive open, N: the driver cannot open it", "open:ENOMEDIUM:1", {"-y"}, {"n"},
         "\r\nNot ready reading drive C\r\n" + q + "n\r\n", "\nCan't open @MODULE\n", 6, false},
        {"output open write protected, Y", "open:EROFS:1:1", {"-y"}, {"y"},
         "\r\nWrite protect error writing drive C\r\n" + q + "y\r\n", "OK        \n", 0, true},
        {"archive read, Y", "read:EIO:1", {"-y"}, {"y"},
         "\r\nRead fault reading drive C\r\n" + q + "y\r\n", "OK        \n", 0, true},
        {"directory creation, Y", "mkdir:ENXIO:1", {"-y", "sub/"}, {"Y"},
         "\r\nNot ready writing drive C\r\n" + q + "Y\r\n", "OK        \n", 0, true},
        {"a character device", "write:EIO:1", {"-y", "-wNUL"}, {"y"},
         "\r\nWrite fault writing device NUL     \r\n" + q + "y\r\n", "OK        \n", 0, false},
        {"a full disk is not asked about", "write:ENOSPC:1", {"-y"}, {},
         "", "\nCan't write file. Disk full?\n", 5, false},
    };
}

struct FaultSeam : ::testing::Test {
    TempDir dir;
    std::string module;
    void SetUp() override {
        Bytes data = to_bytes(data_text);
        module = write_sfx(dir.file("SETUP.EXE"), make_archive(main_header("SETUP.EXE"), {{stored_entry("A.TXT", data), data}}),
                           DOZADAV_FAULTY_EXE);
    }
};

TEST_F(FaultSeam, DialogueOnATerminal) {
    for (const FaultCase& c : fault_cases()) {
        SCOPED_TRACE(c.title);
        TempDir out;
        std::vector<PtyStep> steps;
        // The dialogue empties the keyboard after it asks: a key typed at once
        // could be lost, so each is typed a moment after the question shows.
        for (const std::string& key : c.keys) steps.push_back({retry_question, key, 150});
        RunResult r;
        {
            FaultPlan plan(c.plan);
            r = run_in_pty(module, c.args, out.path, steps, 20);
        }
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        if (c.shown.empty()) {
            EXPECT_EQ(r.out.find(retry_question), std::string::npos) << r.out;
        } else {
            size_t at = r.out.find(c.shown);
            ASSERT_NE(at, std::string::npos) << r.out;
            // Nothing asks again once the operation went through or failed.
            EXPECT_EQ(r.out.find(retry_question, at + c.shown.size()), std::string::npos) << r.out;
        }
        std::string after = c.after;
        if (size_t m = after.find("@MODULE"); m != std::string::npos) after.replace(m, 7, module);
        if (!after.empty()) {
            EXPECT_NE(r.out.find(after), std::string::npos) << r.out;
        }
        std::string written = c.args.size() > 1 && c.args[1] == "sub/" ? "sub/A.TXT" : "A.TXT";
        EXPECT_EQ(out.read(written) == data_text, c.extracted) << r.out;
        if (!c.extracted) {
            EXPECT_FALSE(out.exists(written)) << r.out;
        }
    }
}

TEST_F(FaultSeam, TypedAheadKeysDoNotAnswer) {
    // The "n" typed with the answer to the first question waits in the
    // terminal; the dialogue empties the keyboard before it reads its key.
    TempDir out;
    RunResult r;
    {
        FaultPlan plan("write:EIO:1");
        r = run_in_pty(module, {}, out.path, {{"Continue extraction? ", "y\nn"}, {retry_question, "y", 150}}, 20);
    }
    EXPECT_NE(r.out.find(retry_question + "y\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(out.read("A.TXT"), data_text) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
}

TEST_F(FaultSeam, RedirectedInputAnswersAndItsEnd) {
    // A key from redirected input answers the question.
    {
        TempDir out;
        RunOptions o;
        o.cwd = out.path;
        o.stdin_text = "y";
        FaultPlan plan("write:EIO:1");
        RunResult r = run_program(module, {"-y"}, o);
        EXPECT_NE(r.out.find("\r\nWrite fault writing drive C\r\n" + retry_question + "y\r\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(out.read("A.TXT"), data_text) << r.out;
        EXPECT_EQ(r.exit_code, 0) << r.out;
    }
    // No key to be had: the run ends; the device keeps failing while the
    // exit handler closes the output, which is not asked about again.
    {
        TempDir out;
        RunOptions o;
        o.cwd = out.path;
        FaultPlan plan("write:EIO:5");
        RunResult r = run_program(module, {"-y"}, o);
        size_t at = r.out.find(retry_question + "\nCan't read file or unexpected end of file\n");
        EXPECT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(retry_question, at + 1), std::string::npos) << r.out;
        EXPECT_EQ(r.exit_code, 2) << r.out;
        EXPECT_FALSE(out.exists("A.TXT")) << r.out;
    }
}

// ---------------------------------------------------------------------------
// A real read-only medium: a read-only tmpfs mounted below the test's
// directory (where the host lets the test mount).

struct ReadOnlyMount {
    std::string path;
    bool mounted = false;
    explicit ReadOnlyMount(const std::string& where) : path(where) {
        ::mkdir(path.c_str(), 0755);
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
    }
    ~ReadOnlyMount() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
};

TEST(ReadOnlyMedium, WritingBelowAReadOnlyMountAsks) {
    TempDir dir;
    Bytes data = to_bytes(data_text);
    std::string module =
        write_sfx(dir.file("SETUP.EXE"), make_archive(main_header("SETUP.EXE"), {{stored_entry("A.TXT", data), data}}));
    ReadOnlyMount ro(dir.file("ro"));
    if (!ro.mounted) GTEST_SKIP() << "mounting is not permitted here: " << std::strerror(errno);

    const std::string form = "\r\nWrite protect error writing drive C\r\n" + retry_question;
    // Y retries (and meets the same protection), N hands the failure back:
    // the entry cannot be opened and, under -y, is skipped with an error.
    RunResult r = run_in_pty(module, {"-y", "ro/"}, dir.path, {{retry_question, "y", 150}, {retry_question, "n", 150}}, 20);
    size_t first = r.out.find(form + "y\r\n");
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(form + "n\r\n", first + 1), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Can't open ro/A.TXT\nSkipped A.TXT\n"), std::string::npos) << r.out;
    // The skipped entry, and a run that extracted nothing.
    EXPECT_NE(r.out.find("Found     2 error(s)!"), std::string::npos) << r.out;
    EXPECT_NE(r.exit_code, 0);
    EXPECT_FALSE(dir.exists("ro/A.TXT"));
}

// Redirected input that says Y to a device that keeps failing: after a few
// rounds the operation fails as after N, and the run ends.
TEST_F(FaultSeam, YesPipedIntoAFailingDeviceEnds) {
    TempDir out;
    RunOptions o;
    o.cwd = out.path;
    o.timeout_seconds = 20;
    FaultPlan plan("write:EIO:100000");
    RunResult r = run_with_yes(module, {"-y"}, o);
    EXPECT_EQ(count_of(r.out, retry_question + "y\r\n"), 3u) << r.out.substr(0, 3000);
    EXPECT_NE(r.out.find("\nCan't write file. Disk full?\n"), std::string::npos) << r.out.substr(0, 3000);
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_FALSE(out.exists("A.TXT"));
    // Three different failures in a row are no answer repeating itself:
    // each is retried on its Y (the line end after it only asks again), and
    // the write that follows goes through.
    TempDir other;
    o.cwd = other.path;
    FaultPlan three("write:EIO:1,write:EROFS:1,write:ENXIO:1");
    RunResult d = run_with_yes(module, {"-y"}, o);
    size_t at = 0;
    for (const char* failure : {"Write fault", "Write protect error", "Not ready"}) {
        at = d.out.find(std::string("\r\n") + failure + " writing drive C\r\n" + retry_question, at);
        ASSERT_NE(at, std::string::npos) << failure << "\n" << d.out.substr(0, 3000);
    }
    EXPECT_NE(d.out.find("OK        \n", at), std::string::npos) << d.out.substr(0, 3000);
    EXPECT_EQ(d.exit_code, 0) << d.out.substr(0, 3000);
    EXPECT_EQ(other.read("A.TXT"), data_text);
}

}  // namespace
