// obzpack's pipeline as scripts meet it: the same bytes for any thread
// count and from run to run, entries larger than a segment split over
// volumes while streaming, and failures that leave nothing behind.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "format/crc32.h"
#include "pack/crc32_combine.h"
#include "support/harness.h"
#include "support/pty.h"

namespace fs = std::filesystem;

namespace {

// Text with repeats near and far: compressible, and over several segments.
std::string wordy_text(size_t n, unsigned seed) {
    static const char* words[] = {"segment ", "window ", "prime ", "block ", "the ", "of ", "bits ", "\n",
                                  "encoder ", "thread ", "volume ", "42 ", "header ", "CRC-32 "};
    // The standard fixes the sequence of mt19937 for a seed, so the text is the same on each run.
    // Taking remainders keeps it so, where the library's distributions may differ between
    // implementations.
    std::mt19937 rng(seed);
    std::string s;
    // The loop can overshoot: from n - 1 characters, an eight-letter word and one capital reach n
    // + 8. The spare 16 avoids a reallocation, and the resize below cuts the excess off.
    s.reserve(n + 16);
    while (s.size() < n) {
        s += words[rng() % std::size(words)];
        if (rng() % 40 == 0) s += static_cast<char>('A' + rng() % 26);
    }
    s.resize(n);
    return s;
}

std::string noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    // Keeps the low byte of each random number. Such bytes have no repeats worth coding, so the
    // packer gains nothing by compressing them.
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A tree with an entry of several segments, a text entry with CR LF line
// ends, an incompressible one (stored), an empty file and a directory.
void make_tree(const TempDir& dir) {
    dir.write("in/big.txt", wordy_text(5'300'000, 1));
    std::string dos;
    for (char c : wordy_text(2'500'000, 2)) {
        // Puts a CR before each LF, which makes the file somewhat longer than the 2,500,000
        // characters asked for.
        if (c == '\n') dos += '\r';
        dos += c;
    }
    dir.write("in/dos.txt", dos);
    dir.write("in/noise.bin", noise(300'000, 3));
    dir.write("in/sub/empty", "");
    dir.write("in/sub/small.c", "int main(void) { return 0; }\n");
}

RunResult pack(const TempDir& dir, const std::string& output, std::vector<std::string> options,
               const RunOptions& run = {}) {
    // The inputs are named relative to the -C directory, and the row's options come before the
    // output and the inputs. Only the options and the output differ from call to call.
    std::vector<std::string> args = {"-q", "-C", dir.file("in")};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(output);
    args.insert(args.end(), {"big.txt", "dos.txt", "noise.bin", "sub"});
    return run_program(OBZPACK_EXE, args, run);
}

// An extracted file, under its stored name or upper-cased as x wrote names
// for DOS archives.
std::string extracted(const std::string& dir, std::string name) {
    // The stored spelling is tried first. If neither spelling exists the result is an empty
    // string, which cannot pass for one of the non-empty files it is compared with.
    if (fs::exists(dir + "/" + name)) return file_bytes(dir + "/" + name);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return file_bytes(dir + "/" + name);
}

// Every file of the output directory, by name.
std::vector<std::pair<std::string, std::string>> files_of(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back({e.path().filename(), file_bytes(e.path())});
    // A directory iterator gives its entries in no particular order. Without the sort, two equal
    // sets of volumes could compare as different.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(PackerPipeline, SameBytesForEveryThreadCountAndEveryRun) {
    TempDir dir;
    make_tree(dir);
    struct Case {
        const char* title;
        std::vector<std::string> options;
    } cases[] = {
        {"method 1", {"-m", "1", "-t", "dos.txt"}},
        {"method 3 garbled", {"-m", "3", "-gSecret"}},
        {"volumes of 1 MB", {"-m", "2", "-v", "1m", "-t", "dos.txt"}},
        {"small volumes, stored", {"-m", "0", "-v", "300k"}},
    };
    RunOptions fixed;
    fixed.timeout_seconds = 240;
    // Set around all the runs so that the clock cannot be what makes two archives differ, and
    // removed at the end so that later tests in this process do not see it.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<std::vector<std::pair<std::string, std::string>>> outputs;
        // The second 8 repeats a thread count, which tests one run against another; the other
        // values test one count against another.
        for (const char* jobs : {"1", "8", "3", "8"}) {
            // The digit is the index of the run, 0 to 3. The thread count would not do as a name,
            // since 8 comes twice and both runs would share a directory.
            std::string out_dir = dir.file(std::string("out-") + c.title + "-" + static_cast<char>('0' + outputs.size()));
            fs::create_directories(out_dir);
            std::vector<std::string> options = c.options;
            options.insert(options.end(), {"-j", jobs});
            RunResult r = pack(dir, out_dir + "/SETUP.EXE", options, fixed);
            ASSERT_EQ(r.exit_code, 0) << r.err;
            outputs.push_back(files_of(out_dir));
        }
        // Compared inside EXPECT_TRUE so that a failure names the run instead of printing
        // megabytes of archive.
        for (size_t i = 1; i < outputs.size(); ++i) EXPECT_TRUE(outputs[i] == outputs[0]) << "run " << i;
        // Only the row with 1 MB volumes uses method 2. At least three files prove that the output
        // really was split, so the comparison above covered later volumes too.
        if (c.options[1] == std::string("2")) {
            EXPECT_GE(outputs[0].size(), 3u);
        }

        // What was packed comes back.
        std::string first = dir.file(std::string("out-") + c.title + "-0");
        std::vector<std::string> args = {"-y"};
        // Each row needs at least three options for this index to be valid; the garbled row has
        // exactly three. The password has to be given again to extract.
        if (c.options[2] == std::string("-gSecret")) args.push_back("-gSecret");
        args.push_back("x/");
        RunOptions in_first;
        in_first.cwd = first;
        in_first.timeout_seconds = 120;
        // Extracting the first run's output is enough, as the others were just compared with it
        // byte for byte. The working directory is the one that holds the volumes.
        RunResult x = run_program(first + "/SETUP.EXE", args, in_first);
        EXPECT_EQ(x.exit_code, 0) << x.out;
        // A text entry is written with CR LF again: dos.txt had them all along.
        for (const char* name : {"big.txt", "dos.txt", "noise.bin"})
            EXPECT_TRUE(extracted(first + "/x", name) == file_bytes(dir.file(std::string("in/") + name))) << name;
    }
    unsetenv("SOURCE_DATE_EPOCH");
}

TEST(PackerPipeline, FixedTimeGivesTheSameArchiveWhateverTheFileTimes) {
    TempDir dir;
    dir.write("in/a.txt", "alpha\n");
    dir.write("in/b.bin", wordy_text(4000, 4));
    std::vector<std::string> archives;
    for (time_t t : {time_t{1000000000}, time_t{1600000000}}) {
        set_mtime(dir.file("in/a.txt"), t);
        set_mtime(dir.file("in/b.bin"), t + 7);
        std::string out = dir.file(archives.empty() ? "OUT0" : "OUT1");
        fs::create_directories(out);
        RunResult r = run_program(OBZPACK_EXE, {"-q", "--mtime", "2021-03-04T05:06:08", "-C", dir.file("in"),
                                                out + "/SETUP.EXE", "a.txt", "b.bin"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        archives.push_back(file_bytes(out + "/SETUP.EXE"));
        RunOptions in_out;
        in_out.cwd = out;
        RunResult x = run_program(out + "/SETUP.EXE", {"-y"}, in_out);
        ASSERT_EQ(x.exit_code, 0) << x.out;
        // Every entry carries the fixed time (DOS times count in steps of 2 s).
        EXPECT_EQ(mtime_of(out + "/A.TXT") + mtime_of(out + "/a.txt"), utc_time(2021, 3, 4, 5, 6, 8)) << x.out;
    }
    EXPECT_TRUE(archives[0] == archives[1]);

    // SOURCE_DATE_EPOCH dates no entry later than itself, to the second:
    // files newer than it that differ only in their sub-second times give
    // the same bytes.
    std::vector<std::string> clamped;
    for (long nanoseconds : {100000000L, 900000000L}) {
        for (const char* name : {"in/a.txt", "in/b.bin"}) {
            struct timespec times[2] = {{1700000000, nanoseconds}, {1700000000, nanoseconds}};
            ASSERT_EQ(utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
        }
        std::string out = dir.file("EPOCH" + std::to_string(clamped.size()));
        fs::create_directories(out);
        setenv("SOURCE_DATE_EPOCH", "1600000000", 1);
        RunResult r = run_program(OBZPACK_EXE, {"-q", "-C", dir.file("in"), out + "/SETUP.EXE", "a.txt", "b.bin"});
        unsetenv("SOURCE_DATE_EPOCH");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        clamped.push_back(file_bytes(out + "/SETUP.EXE"));
    }
    EXPECT_TRUE(clamped[0] == clamped[1]);
}

TEST(PackerPipeline, FailuresExplainThemselvesAndLeaveNothingBehind) {
    TempDir dir;
    dir.write("in/a.txt", "alpha\n");
    dir.write("in/tree/b.txt", wordy_text(100000, 5));
    dir.write("in/tree/secret.txt", "not for everyone\n");
    ::chmod(dir.file("in/tree/secret.txt").c_str(), 0);
    ::chmod(dir.path.c_str(), 0755);
    ::chmod(dir.file("in").c_str(), 0777);
    ::chmod(dir.file("in/tree").c_str(), 0777);
    struct Case {
        const char* title;
        std::vector<std::string> args;
        bool unprivileged;
        int64_t size_limit;
        int exit_code;
        std::string message;
        bool output_left;
    } cases[] = {
        {"missing input", {"a.txt", "nothing.here"}, false, -1, 3,
         "obzpack: cannot find '" + dir.file("in") + "/nothing.here': No such file or directory\n", false},
        {"no inputs", {}, false, -1, 2, "obzpack: nothing to pack: no INPUT given (see obzpack --help)\n", false},
        {"output a full disk", {"a.txt", "tree"}, false, 300000, 4, "': File too large\n", false},
        {"unreadable file in a tree", {"a.txt", "tree"}, true, -1, 1,
         "obzpack: warning: cannot open '" + dir.file("in") + "/tree/secret.txt': Permission denied\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string out_dir = dir.file(std::string("out ") + c.title);
        fs::create_directories(out_dir);
        ::chmod(out_dir.c_str(), 0777);
        std::string output = out_dir + "/SETUP.EXE";
        std::vector<std::string> args = {"-q", "-C", dir.file("in"), output};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string exe = OBZPACK_EXE;
        if (c.unprivileged && geteuid() == 0) {
            // Root reads every file: run as nobody, for whom the mode counts.
            // The build tree may lie in a folder nobody cannot enter: obzpack
            // and the module beside it are copied to where nobody reaches.
            fs::create_directories(dir.file("bin"));
            fs::copy_file(OBZPACK_EXE, dir.file("bin/obzpack"), fs::copy_options::overwrite_existing);
            fs::copy_file(DOZADAV_EXE, dir.file("bin/dozadav"), fs::copy_options::overwrite_existing);
            ::chmod(dir.file("bin").c_str(), 0755);
            args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--", dir.file("bin/obzpack")});
            exe = "/usr/bin/setpriv";
            if (access(exe.c_str(), X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
        }
        RunOptions run;
        run.file_size_limit = c.size_limit;
        RunResult r = run_program(exe, args, run);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(fs::exists(output), c.output_left) << r.err;
        if (c.output_left) {
            RunResult t = run_program(output, {"-t"});
            EXPECT_EQ(t.exit_code, 0) << t.out;
            EXPECT_NE(t.out.find("tree\\b.txt"), std::string::npos) << t.out;
            EXPECT_EQ(t.out.find("secret"), std::string::npos) << t.out;
        }
    }
}

TEST(PackerPipeline, UnwritableOutputIsNamedWithTheReason) {
    TempDir dir;
    dir.write("in/a.txt", "alpha\n");
    std::string output = dir.file("no/such/dir/SETUP.EXE");
    RunResult r = run_program(OBZPACK_EXE, {"-q", output, dir.file("in/a.txt")});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.err, "obzpack: cannot create '" + output + "': No such file or directory\n");
    // A device as the output is written to, never removed (where this user
    // may write to the full device at all).
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not writable for this user";
    RunResult full = run_program(OBZPACK_EXE, {"-q", "/dev/full", dir.file("in/a.txt")});
    EXPECT_EQ(full.exit_code, 4);
    EXPECT_EQ(full.err, "obzpack: cannot write '/dev/full': No space left on device\n");
    EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST(PackerPipeline, ProgressOnATerminalOnlyAndCtrlCLeavesNothing) {
    TempDir dir;
    dir.write("in/big.txt", wordy_text(8'000'000, 6));
    const std::string output = dir.file("OUT.EXE");
    std::vector<std::string> args = {"-j", "1", "-m", "1", output, dir.file("in/big.txt")};
    RunResult shown = run_in_pty(OBZPACK_EXE, args, dir.path, {}, 240);
    EXPECT_EQ(shown.exit_code, 0) << shown.out;
    for (const char* part : {"\r\033[Kobzpack: ", "% ", " of 8.0 MB ", "B/s ", " left"})
        EXPECT_NE(shown.out.find(part), std::string::npos) << part << "\n" << shown.out;
    std::vector<std::string> quiet = args;
    quiet.insert(quiet.begin(), "-q");
    RunResult silent = run_in_pty(OBZPACK_EXE, quiet, dir.path, {}, 240);
    EXPECT_EQ(silent.exit_code, 0) << silent.out;
    EXPECT_EQ(silent.out, "");
    RunResult piped = run_program(OBZPACK_EXE, args, [] {
        RunOptions o;
        o.timeout_seconds = 240;
        return o;
    }());
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    // Ctrl-C while it runs: the half-made output goes, and the output of
    // the run before stays as it was.
    const std::string before = dir.read("OUT.EXE");
    RunResult stopped = run_in_pty(OBZPACK_EXE, args, dir.path, {{"% ", "\x03"}}, 240);
    EXPECT_EQ(stopped.exit_code, 5) << stopped.out;
    EXPECT_NE(stopped.out.find("obzpack: stopped; nothing left behind\n"), std::string::npos) << stopped.out;
    EXPECT_TRUE(dir.read("OUT.EXE") == before);
    for (const auto& left : fs::directory_iterator(dir.path))
        EXPECT_TRUE(left.path().filename() == "in" || left.path().filename() == "OUT.EXE") << left.path();
}

// What obzpack was given stays as it was when a run fails: the existing
// OUTPUT, or the file that a link named OUTPUT points to (the link stays a
// link), and no temporary is left beside it. A run that succeeds through
// the link writes the file the link points to.
TEST(PackerPipeline, AFailedRunLeavesTheOldOutputAndWhatALinkPointsTo) {
    TempDir dir;
    dir.write("in/a.txt", "alpha\n");
    dir.write("in/tree/b.txt", wordy_text(400000, 7));
    const std::string old = "an archive the user keeps\n";
    struct Case {
        const char* title;
        bool through_link;
        std::vector<std::string> options, inputs;
        int64_t size_limit;
        int exit_code;
        const char* message;
    } cases[] = {
        {"missing input", false, {}, {"a.txt", "nothing.here"}, -1, 3, "nothing.here': No such file or directory\n"},
        {"missing input, OUTPUT a link", true, {}, {"a.txt", "nothing.here"}, -1, 3,
         "nothing.here': No such file or directory\n"},
        {"no module", false, {"--stub", dir.file("no-module")}, {"a.txt"}, -1, 3, "cannot read the module"},
        {"no module, OUTPUT a link", true, {"--stub", dir.file("no-module")}, {"a.txt"}, -1, 3,
         "cannot read the module"},
        {"full disk", false, {"-m", "0"}, {"a.txt", "tree"}, 200000, 4, "': File too large\n"},
        {"full disk, OUTPUT a link", true, {"-m", "0"}, {"a.txt", "tree"}, 200000, 4, "': File too large\n"},
        {"full disk, volumes", false, {"-m", "0", "-v", "60k"}, {"a.txt", "tree"}, 200000, 4, "': File too large\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string out_dir = dir.file(std::string("out ") + c.title);
        fs::create_directories(out_dir + "/kept");
        std::string output = out_dir + "/SETUP.EXE", kept = output;
        if (c.through_link) {
            kept = out_dir + "/kept/REAL.EXE";
            fs::create_symlink("kept/REAL.EXE", output);
        }
        std::ofstream(kept, std::ios::binary) << old;
        std::vector<std::string> args = {"-q", "-C", dir.file("in")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(output);
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        RunOptions run;
        run.file_size_limit = c.size_limit;
        RunResult r = run_program(OBZPACK_EXE, args, run);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(file_bytes(kept), old);
        EXPECT_EQ(fs::is_symlink(output), c.through_link);
        size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(out_dir))
            if (!e.is_directory()) ++files;
        EXPECT_EQ(files, c.through_link ? 2u : 1u) << "a temporary or a volume was left behind";
    }
    // Through the link, a run that succeeds replaces the file it points to.
    const std::string out_dir = dir.file("out missing input, OUTPUT a link");
    RunResult r = run_program(OBZPACK_EXE, {"-q", "-C", dir.file("in"), out_dir + "/SETUP.EXE", "a.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(out_dir + "/SETUP.EXE"));
    RunResult t = run_program(out_dir + "/kept/REAL.EXE", {"-t"});
    EXPECT_EQ(t.exit_code, 0) << t.out;
    EXPECT_NE(t.out.find("a.txt"), std::string::npos) << t.out;
}

// A volume of the set must never take the place of an input named on the
// command line: the run is refused before anything is written.
TEST(PackerPipeline, AnInputNamedLikeAVolumeIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    dir.write("work/data.bin", noise(300000, 4));
    dir.write("work/SET.E01", "the user's own file\n");
    dir.write("work/SET.EXE", "an earlier archive\n");
    RunOptions in_work;
    in_work.cwd = dir.file("work");
    RunResult r = run_program(OBZPACK_EXE, {"-q", "-m", "0", "-v", "100k", "SET.EXE", "data.bin", "SET.E01"}, in_work);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err, "obzpack: 'SET.E01' is an input and the name of a volume to be written\n");
    EXPECT_EQ(dir.read("work/SET.E01"), "the user's own file\n");
    EXPECT_EQ(dir.read("work/SET.EXE"), "an earlier archive\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("work")), fs::directory_iterator()), 3);
    // Without it, the set replaces both.
    RunResult fine = run_program(OBZPACK_EXE, {"-q", "-m", "0", "-v", "100k", "SET.EXE", "data.bin"}, in_work);
    EXPECT_EQ(fine.exit_code, 0) << fine.err;
    RunResult t = run_program(dir.file("work/SET.EXE"), {"-t", "-y"});
    EXPECT_EQ(t.exit_code, 0) << t.out;
}

// A file that grows or shrinks while obzpack reads it (another process
// writes to it as soon as obzpack has begun to read) is packed at the size
// the walk saw, or shorter, and reported; the archive is sound.
TEST(PackerPipeline, AFileThatChangesWhileReadIsPackedAsSeenAndReported) {
    TempDir dir;
    // Large enough that obzpack is still reading when the other process has
    // changed the file; a sanitizer build reads some ten times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::string seen = wordy_text(4'000'000, 8);
#else
    const std::string seen = wordy_text(24'000'000, 8);
#endif
    struct Case {
        const char* title;
        bool grows;
    } cases[] = {{"grows", true}, {"shrinks", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        dir.write("in/live.log", seen);
        dir.write("in/quiet.txt", "unchanged\n");
        const std::string live = dir.file("in/live.log");
        int watch = ::inotify_init1(IN_CLOEXEC);
        if (watch < 0) GTEST_SKIP() << "no inotify here to see obzpack's first read";
        ASSERT_GE(::inotify_add_watch(watch, live.c_str(), IN_ACCESS), 0);
        std::atomic<bool> done{false};
        // The writer waits for obzpack's first read of the file (the walk
        // has seen its size by then: it ends before any data is read), then
        // appends a megabyte, or cuts the file to one.
        std::thread writer([&] {
            pollfd p{watch, POLLIN, 0};
            while (!done && ::poll(&p, 1, 100) == 0) {}
            if (done) return;
            if (c.grows)
                std::ofstream(live, std::ios::binary | std::ios::app) << std::string(1 << 20, 'x');
            else
                EXPECT_EQ(::truncate(live.c_str(), 1'000'000), 0);
        });
        RunResult r = run_program(OBZPACK_EXE, {"-q", "-j", "2", "-C", dir.file("in"), dir.file("OUT.EXE"),
                                                "live.log", "quiet.txt"});
        done = true;
        writer.join();
        ::close(watch);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.err, "obzpack: warning: '" + live + "': file changed as we read it\n" +
                             "obzpack: 1 input(s) changed as we read them\n");
        const std::string out_dir = dir.file(std::string("out ") + c.title);
        fs::create_directories(out_dir);
        RunOptions in_out;
        in_out.cwd = out_dir;
        RunResult x = run_program(dir.file("OUT.EXE"), {"-y"}, in_out);
        EXPECT_EQ(x.exit_code, 0) << x.out;
        // Grown: what the walk saw. Shrunk: what was read before the cut
        // (read ahead of it, or not), and nothing after it.
        const std::string got = extracted(out_dir, "live.log");
        if (c.grows) {
            EXPECT_TRUE(got == seen) << got.size() << " bytes";
        } else {
            EXPECT_GE(got.size(), 1'000'000u);
            EXPECT_LT(got.size(), seen.size());
            EXPECT_TRUE(got == seen.substr(0, got.size()));
        }
        EXPECT_EQ(extracted(out_dir, "quiet.txt"), "unchanged\n");
    }
}

TEST(PackerPipeline, JoinedChecksumsEqualTheChecksumOfTheWhole) {
    std::string data = noise(70000, 9);
    // The cuts at 0 and 70,000 leave one part empty, and joining with an empty part must change
    // nothing. The cuts at 1 and 69,999 leave a single byte on one side.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{7}, size_t{4096}, size_t{69999}, size_t{70000}}) {
        SCOPED_TRACE(cut);
        uint32_t a = crc32_of(data.data(), cut), b = crc32_of(data.data() + cut, data.size() - cut);
        // The length passed is that of the second part, since the first checksum has to be carried
        // forward over that many bytes. With the cut at 4,096 it is 65,904.
        EXPECT_EQ(crc32_combine(a, b, data.size() - cut), crc32_of(data.data(), data.size()));
    }
}

}  // namespace
