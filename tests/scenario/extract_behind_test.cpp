// x of large entries with the background writer: the real self-extractor
// run with every write in line (DOZADAV_WRITER=off) and as a user runs it
// (unset, the writer on for entries of a megabyte or more) prints the same,
// ends with the same code and leaves the same files, whatever goes wrong:
// a file-size limit or a full file system in the middle of an entry, a
// write fault and its dialogue, a break, a CRC error, bad data.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/encoder.h"
#include "support/harness.h"
#include "support/pty.h"
#include "support/same_outcome.h"

namespace {

const char* const writer_modes[] = {"off", nullptr};
const std::vector<const char*> both_ways = {std::begin(writer_modes), std::end(writer_modes)};

std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

// What x writes for a text entry: every LF as CR LF.
std::string with_crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Large contents, a few megabytes each: a binary one of text and noise in
// turns, and text of many lines.
const std::string& large_binary() {
    static const std::string data = [] {
        std::string s;
        for (unsigned i = 0; s.size() < 3500000; ++i)
            s += as_string(i % 3 ? text_corpus(150000, i) : noise_bytes(90000, i));
        return s;
    }();
    return data;
}

const std::string& large_text() {
    static const std::string data = as_string(text_corpus(4000000, 77));
    return data;
}

// An entry of the method with its compressed data; a text entry or not.
std::pair<HeaderFields, Bytes> typed_entry(const std::string& name, const std::string& plain, int method,
                                           bool text) {
    auto entry = packed_entry(name, to_bytes(plain), method);
    if (text) entry.first.file_type = 1;
    return entry;
}

struct ExtractBehind : ::testing::Test {
    TempDir dir;
    RunOptions in_dir;  // a run in the test's directory
    ExtractBehind() { in_dir.cwd = dir.path; }
    // BIG.BIN and BIG.TXT (a text entry) packed by obzpack with method,
    // and a small entry between them.
    std::string packed(int method, const std::vector<std::string>& more = {}) {
        dir.write("src/BIG.BIN", large_binary());
        dir.write("src/BIG.TXT", large_text());
        dir.write("src/SMALL.TXT", "a few words\nand a line\n");
        std::string exe = dir.file("M" + std::to_string(method) + ".EXE");
        std::vector<std::string> args = {"-q", "-m", std::to_string(method), "-t", "*.TXT", "-C", dir.file("src")};
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), {exe, "BIG.BIN", "SMALL.TXT", "BIG.TXT"});
        EXPECT_EQ(run_program(OBZPACK_EXE, args).exit_code, 0);
        return exe;
    }
    Outcome extract(const std::string& exe, const std::vector<std::string>& args, const RunOptions& options) {
        return same_for_each_value("DOZADAV_WRITER", both_ways, [] {},
                                   [&] { return run_program(exe, args, options); }, dir.file("out"));
    }
};

// Stored and compressed, binary and text: the same files, whole.
TEST_F(ExtractBehind, LargeEntriesComeOutTheSame) {
    for (int method : {0, 1}) {
        SCOPED_TRACE("method " + std::to_string(method));
        Outcome o = extract(packed(method), {"-y", "out/"}, in_dir);
        EXPECT_EQ(o.r.exit_code, 0) << o.r.out.substr(0, 2000);
        EXPECT_EQ(count_of(o.r.out, "OK"), 3u);
        EXPECT_TRUE(dir.read("out/BIG.BIN") == large_binary());
        EXPECT_TRUE(dir.read("out/BIG.TXT") == with_crlf(large_text()));
    }
}

// Text from another system loses its eighth bit on the way out.
TEST_F(ExtractBehind, TextFromAnotherSystem) {
    std::string text = large_text();
    for (size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>(text[i] | 0x80);
    auto entry = typed_entry("UNIX.TXT", text, 1, true);
    entry.first.host_os = 2;
    std::string exe = write_sfx(dir.file("U.EXE"), make_archive(main_header("U.EXE"), {entry}));
    Outcome o = extract(exe, {"-y", "out/"}, in_dir);
    EXPECT_EQ(o.r.exit_code, 0) << o.r.out.substr(0, 2000);
    std::string plain = text;
    for (char& c : plain) c = static_cast<char>(c & 0x7F);
    EXPECT_TRUE(dir.read("out/UNIX.TXT") == with_crlf(plain));
}

// Large entries split over volumes: each part written behind, the file
// carried from volume to volume in line.
TEST_F(ExtractBehind, SplitOverVolumes) {
    std::string exe = packed(1, {"-v", "1500k"});
    ASSERT_TRUE(dir.exists("M1.E01"));
    Outcome o = extract(exe, {"-y", "out/"}, in_dir);
    EXPECT_EQ(o.r.exit_code, 0) << o.r.out.substr(0, 2000);
    EXPECT_TRUE(dir.read("out/BIG.BIN") == large_binary());
    EXPECT_TRUE(dir.read("out/BIG.TXT") == with_crlf(large_text()));
}

// A file-size limit met in the middle of the binary entry, and (a limit
// above its size) in the middle of the larger text entry: the full disk at
// the same point of the output; the partial file removed, or under -r kept
// with what was written.
TEST_F(ExtractBehind, FileSizeLimitMidEntry) {
    std::string exe = packed(1);
    ASSERT_LT(large_binary().size(), 3900000u);
    for (int64_t limit : {int64_t{2000000}, int64_t{3900000}}) {
        for (bool keep : {false, true}) {
            SCOPED_TRACE("limit " + std::to_string(limit) + (keep ? " -r" : ""));
            RunOptions options = in_dir;
            options.file_size_limit = limit;
            std::vector<std::string> args = {"-y", "out/"};
            if (keep) args.insert(args.begin(), "-r");
            bool in_binary = static_cast<size_t>(limit) < large_binary().size();
            std::string failed = in_binary ? "out/BIG.BIN" : "out/BIG.TXT";
            // A partial file keeps the time it was written at: that is not
            // compared.
            Outcome o = same_for_each_value("DOZADAV_WRITER", both_ways, [] {}, [&] {
                RunResult r = run_program(exe, args, options);
                if (dir.exists(failed)) set_mtime(dir.file(failed), 0);
                return r;
            }, dir.file("out"));
            EXPECT_EQ(o.r.exit_code, 5);
            EXPECT_NE(o.r.out.find("%\b\b\b\b\b\nCan't write file. Disk full?\n"), std::string::npos)
                << o.r.out.substr(o.r.out.size() > 300 ? o.r.out.size() - 300 : 0);
            EXPECT_EQ(dir.exists(failed), keep);
            if (keep) {
                std::string whole = in_binary ? large_binary() : with_crlf(large_text());
                std::string part = dir.read(failed);
                EXPECT_EQ(part.size(), static_cast<size_t>(limit));
                EXPECT_TRUE(whole.compare(0, part.size(), part) == 0);
            }
        }
    }
}

// A file system that fills up in the middle of an entry: a small tmpfs of
// the test's own, mounted in a mount namespace of the run (where the test
// may make one; otherwise it is skipped). What is left there is listed
// inside the namespace.
TEST_F(ExtractBehind, FullFileSystem) {
    std::string exe = packed(1);
    dir.write("mnt/.keep", "");
    std::string script = "mount -t tmpfs -o size=2500k none '" + dir.file("mnt") + "' || exit 99; cd '" +
                         dir.file("mnt") + "' && '" + exe + "' -y -r out/; echo \"exit $?\"; find out -type f -printf '%s %p\\n' | sort";
    auto run = [&] { return run_program("/usr/bin/unshare", {"--mount", "/bin/sh", "-c", script}, in_dir); };
    RunResult probe = run();
    if (probe.exit_code != 0) GTEST_SKIP() << "no tmpfs of our own here: " << probe.err;
    Outcome o = same_for_each_value("DOZADAV_WRITER", both_ways, [] {}, run, dir.file("out"));
    EXPECT_NE(o.r.out.find("Can't write file. Disk full?\nexit 5\n"), std::string::npos) << o.r.out;
    EXPECT_NE(o.r.out.find(" out/BIG.BIN\n"), std::string::npos) << o.r.out;
}

// A write fault in the middle of an entry (the fault seam): the dialogue
// at the same point of the output, and what each answer leads to.
TEST_F(ExtractBehind, WriteFaultDialogue) {
    dir.write("src/BIG.BIN", large_binary());
    std::string exe = dir.file("F.EXE");
    ASSERT_EQ(run_program(OBZPACK_EXE,
                          {"-q", "-m", "1", "--stub", DOZADAV_FAULTY_EXE, "-C", dir.file("src"), exe, "BIG.BIN"})
                  .exit_code,
              0);
    struct Case {
        const char* plan;
        const char* keys;
        int exit_code;
        bool whole;
    };
    for (const Case& c : {Case{"write:EIO:1:5", "y", 0, true}, Case{"write:EIO:2:5", "yy", 0, true},
                          Case{"write:EIO:2:5", "yn", 5, false}, Case{"write:EIO:1:9", "q", 2, false}}) {
        SCOPED_TRACE(std::string(c.plan) + " " + c.keys);
        EnvSetting plan("DOZADAV_FAULTS", c.plan);
        RunOptions options = in_dir;
        options.stdin_text = c.keys;
        Outcome o = extract(exe, {"-y", "out/"}, options);
        EXPECT_EQ(o.r.exit_code, c.exit_code) << o.r.out.substr(o.r.out.size() > 300 ? o.r.out.size() - 300 : 0);
        EXPECT_EQ(count_of(o.r.out, "Write fault writing drive C"), std::string(c.keys).size());
        EXPECT_EQ(dir.read("out/BIG.BIN") == large_binary(), c.whole);
        EXPECT_EQ(dir.exists("out/BIG.BIN"), c.whole);
    }
}

// A CRC error and bad data in large entries: the same messages after the
// same progress, the files removed, or kept under -r as written.
TEST_F(ExtractBehind, CrcErrorAndBadData) {
    auto crc = typed_entry("CRC.BIN", large_binary(), 1, false);
    crc.first.file_crc ^= 0x100;
    auto bad = typed_entry("BAD.TXT", large_text(), 1, true);
    for (size_t i = bad.second.size() / 2; i < bad.second.size() / 2 + 64; ++i) bad.second[i] ^= 0x5A;
    auto good = typed_entry("GOOD.TXT", large_text(), 2, true);
    std::string exe = write_sfx(dir.file("D.EXE"), make_archive(main_header("D.EXE"), {crc, bad, good}));
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "-r" : "");
        std::vector<std::string> args = {"-y", "out/"};
        if (keep) args.insert(args.begin(), "-r");
        Outcome o = extract(exe, args, in_dir);
        EXPECT_EQ(o.r.exit_code, 3) << o.r.out.substr(0, 2000);
        EXPECT_EQ(count_of(o.r.out, "CRC error!"), 2u) << o.r.out.substr(o.r.out.size() > 300 ? o.r.out.size() - 300 : 0);
        EXPECT_EQ(count_of(o.r.out, "Bad file data, "), 1u);
        EXPECT_EQ(dir.exists("out/CRC.BIN"), keep);
        EXPECT_EQ(dir.exists("out/BAD.TXT"), keep);
        EXPECT_TRUE(dir.read("out/GOOD.TXT") == with_crlf(large_text()));
        if (keep) {
            EXPECT_TRUE(dir.read("out/CRC.BIN") == large_binary());
        }
    }
}

// Ctrl-C (a real SIGINT) in the middle of the large entries on a terminal:
// the break acts once the writes in flight are done, the run ends as a
// break ends it, and a file left behind is whole. Where the break falls
// depends on timing, so each way is checked on its own (and run again when
// the break came only after the end).
TEST_F(ExtractBehind, BreakMidEntry) {
    std::string exe = packed(1);
    for (const char* mode : both_ways) {
        SCOPED_TRACE(mode ? mode : "(unset)");
        EnvSetting setting("DOZADAV_WRITER", mode);
        RunResult r;
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::filesystem::remove_all(dir.file("out"));
            r = run_in_pty(exe, {"-y", "out/"}, dir.path, {{"Extracting BIG.BIN", "", 0, 0, SIGINT}});
            if (r.exit_code != 0) break;
        }
        EXPECT_EQ(r.exit_code, 2) << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
        EXPECT_NE(r.out.find("\nBreak signaled!\n"), std::string::npos);
        // Every entry before the one the break fell in is whole; that one is
        // whole too when the break was seen only once its writes were done.
        size_t announced = count_of(r.out, "Extracting ");
        EXPECT_GE(count_of(r.out, "OK") + 1, announced) << r.out;
        EXPECT_LE(count_of(r.out, "OK"), announced) << r.out;
        if (dir.exists("out/BIG.BIN")) {
            EXPECT_TRUE(dir.read("out/BIG.BIN") == large_binary());
        }
        if (dir.exists("out/BIG.TXT")) {
            EXPECT_TRUE(dir.read("out/BIG.TXT") == with_crlf(large_text()));
        }
    }
}

// The writer is there: the large writes of x come from a thread of their
// own; with the writer off, and for a run held to one processor, from the
// run's thread (seen by strace, where it is installed).
TEST_F(ExtractBehind, WritesComeFromTheWriterThread) {
    if (access("/usr/bin/strace", X_OK) != 0 || access("/usr/bin/taskset", X_OK) != 0)
        GTEST_SKIP() << "no strace or taskset";
    std::string exe = packed(1);
    struct Case {
        const char* mode;
        bool one_processor;
        bool behind;
    };
    for (const Case& c : {Case{"off", false, false}, Case{nullptr, false, true}, Case{nullptr, true, false}}) {
        SCOPED_TRACE(std::string(c.mode ? c.mode : "(unset)") + (c.one_processor ? " on one processor" : ""));
        cpu_set_t allowed;
        if (c.behind && sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) < 2) continue;
        EnvSetting setting("DOZADAV_WRITER", c.mode);
        std::string log = dir.file("trace.log");
        std::vector<std::string> args = {"-f", "-e", "trace=execve,write", "-o", log};
        if (c.one_processor) args.insert(args.end(), {"/usr/bin/taskset", "-c", "0"});
        args.insert(args.end(), {exe, "-y", "out/"});
        std::filesystem::remove_all(dir.file("out"));
        RunResult r = run_program("/usr/bin/strace", args, in_dir);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::ifstream in(log);
        std::string line;
        std::set<std::string> writers;
        std::string run_pid;  // the thread that started the program
        while (std::getline(in, line)) {
            std::string pid = line.substr(0, line.find(' '));
            if (run_pid.empty() && line.find(" execve(") != std::string::npos) run_pid = pid;
            if (line.find(") = 262144") != std::string::npos) writers.insert(pid);
        }
        ASSERT_EQ(writers.size(), 1u) << "every large write from one thread";
        EXPECT_EQ(*writers.begin() != run_pid, c.behind);
        std::remove(log.c_str());
    }
}

}  // namespace
