// Testing a 100 MB entry with the real module stays in constant memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pack/encoder.h"
#include "support/harness.h"

namespace {

// Peak resident memory of the module's own image (VmHWM), read while the
// child stands at its exit under ptrace: the figure belongs to the fresh
// address space of the exec, whatever this test process has used.
// Why a child's peak memory cannot be measured in this build, or nullptr.
const char* peak_not_measurable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "the sanitizer runtime's own memory would be counted";
#elif DOZADAV_UNDER_EMULATOR
    return "under qemu-user the child cannot be stopped at its exit through ptrace";
#else
    return nullptr;
#endif
}

long peak_rss_kb(const std::string& exe, const std::vector<std::string>& args, int* status) {
    std::vector<std::string> all = {exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    long kb = -1;
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;  // stopped at the exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    while (waitpid(pid, &st, 0) == pid) {
        if (WIFEXITED(st) || WIFSIGNALED(st)) break;
        int signal = 0;
        if ((st >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
            std::string line;
            while (std::getline(proc, line))
                if (line.rfind("VmHWM:", 0) == 0) kb = std::stol(line.substr(6));
        } else if (WIFSTOPPED(st)) {
            signal = WSTOPSIG(st);
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal)));
    }
    *status = st;
    return kb;
}

// A self-extractor with one 100 MB entry of method 3 (text_entry: a text
// entry): 20000 bytes of text again and again, a byte changed every 4 KB:
// literals, matches near and far, thousands of windows.
std::string hundred_megabytes(const TempDir& dir, bool text_entry) {
    Bytes chunk = text_corpus(20000, 21);
    Bytes data;
    data.reserve(100u << 20);
    for (int i = 0; data.size() < (100u << 20); ++i) {
        data.insert(data.end(), chunk.begin(), chunk.end());
        for (size_t at = data.size() - chunk.size() + static_cast<size_t>(i % 4096); at < data.size(); at += 4096)
            data[at] = static_cast<uint8_t>(i);
    }
    Bytes packed = encode_method(data.data(), data.size(), 3);
    HeaderFields f = stored_entry("BIG.TXT", data);
    f.method = 3;
    f.compressed_size = static_cast<uint32_t>(packed.size());
    if (text_entry) f.file_type = 1;
    data.clear();
    data.shrink_to_fit();
    return write_sfx(dir.file("BIG.EXE"), make_archive(main_header("BIG.EXE"), {{f, packed}}));
}

TEST(RoundTrip, TestingA100MegabyteEntryStaysInConstantMemory) {
    if (const char* why = peak_not_measurable()) GTEST_SKIP() << why;
    TempDir dir;
    std::string exe = hundred_megabytes(dir, false);
    int status = 0;
    long kb = peak_rss_kb(exe, {"-t"}, &status);
    ASSERT_GT(kb, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(kb, 8 * 1024) << "peak resident memory " << kb << " KB";
    RecordProperty("peak_kb", static_cast<int>(kb));
}

// x of a 100 MB text entry, written behind its decoding (and in line): the
// writer's ring and the stream's buffer stay within the same bound.
TEST(RoundTrip, ExtractingA100MegabyteEntryStaysInConstantMemory) {
    if (const char* why = peak_not_measurable()) GTEST_SKIP() << why;
    TempDir dir;
    std::string exe = hundred_megabytes(dir, true);
    for (const char* mode : {"off", "on"}) {
        SCOPED_TRACE(mode);
        setenv("DOZADAV_WRITER", mode, 1);
        int status = 0;
        long kb = peak_rss_kb(exe, {"-y", dir.file("out") + "/"}, &status);
        unsetenv("DOZADAV_WRITER");
        ASSERT_GT(kb, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_GT(dir.read("out/BIG.TXT").size(), 100u << 20);
        EXPECT_LT(kb, 8 * 1024) << "peak resident memory " << kb << " KB";
        RecordProperty(std::string("peak_kb_writer_") + mode, static_cast<int>(kb));
        std::remove(dir.file("out/BIG.TXT").c_str());
    }
}

// x of entries as large as the workers that decode ahead take: what they
// hold, the result being replayed and their own buffers stay within a bound
// of 8 MB with one worker and 1 MB more for every other.
TEST(RoundTrip, ExtractingEntriesDecodedAheadStaysInConstantMemory) {
    if (const char* why = peak_not_measurable()) GTEST_SKIP() << why;
    TempDir dir;
    std::vector<std::pair<HeaderFields, Bytes>> entries;
    for (int i = 0; i < 12; ++i) {
        Bytes data = text_corpus(i % 2 ? 1u << 20 : 700000, 30 + static_cast<unsigned>(i));
        Bytes packed = encode_method(data.data(), data.size(), 3);
        std::string name = "PART";
        name += std::to_string(i);
        name += ".TXT";
        HeaderFields f = stored_entry(name, data);
        f.method = 3;
        f.compressed_size = static_cast<uint32_t>(packed.size());
        entries.push_back({f, packed});
    }
    std::string exe = write_sfx(dir.file("PARTS.EXE"), make_archive(main_header("PARTS.EXE"), entries));
    entries.clear();
    for (int workers : {1, 8}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        setenv("DOZADAV_WORKERS", std::to_string(workers).c_str(), 1);
        int status = 0;
        std::string out = dir.file("out" + std::to_string(workers)) + "/";
        long kb = peak_rss_kb(exe, {"-y", out}, &status);
        unsetenv("DOZADAV_WORKERS");
        ASSERT_GT(kb, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(dir.read("out" + std::to_string(workers) + "/PART11.TXT").size(), 1u << 20);
        EXPECT_LT(kb, (8 + (workers - 1)) * 1024) << "peak resident memory " << kb << " KB";
        RecordProperty("peak_kb_" + std::to_string(workers), static_cast<int>(kb));
    }
}

}  // namespace
