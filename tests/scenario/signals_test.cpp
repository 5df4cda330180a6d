// Signals and standard descriptors as a user's system hands them to the
// module: termination signals mid-write, at a question and during the
// clean-up, job control at a question, Ctrl-C while -w writes into a FIFO,
// a file-size limit, standard input or output closed at start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/pty.h"

namespace fs = std::filesystem;

namespace {

// The names in a directory, to show that nothing unfinished is left behind
// (under any name).
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

Bytes noise(size_t size, unsigned seed) {
    Bytes data(size);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < size; i += 4096) data[i] = static_cast<uint8_t>(rng());
    return data;
}

const Bytes& big_entry() {
    static const Bytes data = noise(64 << 20, 3);
    return data;
}

struct SignalCase {
    const char* label;
    int signal;
};

const SignalCase ending_signals[] = {
    {"Term", SIGTERM},
    {"Hangup", SIGHUP},
    {"Quit", SIGQUIT},
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.label; }

std::string case_name(const ::testing::TestParamInfo<SignalCase>& info) { return info.param.label; }

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

// Mid-write the signal cleans up as a break does (the message, the partial
// file deleted) and then the process ends by the signal itself.
TEST_P(EndingSignal, DuringALargeWriteLeavesNoPartialFile) {
    TempDir dir;
    Bytes small = to_bytes("done before");
    std::string exe = write_sfx(dir.file("TEST.EXE"),
                                make_archive(main_header(), {{stored_entry("FIRST.TXT", small), small},
                                                             {stored_entry("BIG.BIN", big_entry()), big_entry()}}));
    RunOptions options;
    options.cwd = dir.path;
    options.interrupt_after = "Extracting BIG.BIN";
    options.interrupt_signal = GetParam().signal;
    RunResult r = run_program(exe, {"-y", "-&b512"}, options);
    EXPECT_EQ(r.signal, GetParam().signal) << r.out.substr(0, 600);
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_NE(r.out.find("\nBreak signaled!\n"), std::string::npos) << r.out.substr(0, 600);
    EXPECT_EQ(dir.read("FIRST.TXT"), "done before");
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"TEST.EXE", "FIRST.TXT"}));
}

// At the retry question the terminal is without echo and canonical mode;
// the signal puts both back before the process ends.
TEST_P(EndingSignal, AtTheRetryQuestionPutsTheTerminalBack) {
    TempDir dir;
    std::string text;
    for (int i = 0; text.size() < 40000; ++i) text += "line " + std::to_string(i) + "\n";
    Bytes data = to_bytes(text);
    std::string exe = write_sfx(dir.file("SETUP.EXE"),
                                make_archive(main_header("SETUP.EXE"), {{stored_entry("A.TXT", data), data}}),
                                DOZADAV_FAULTY_EXE);
    TempDir out;
    PtyModes modes;
    setenv("DOZADAV_FAULTS", "write:EIO:1", 1);
    RunResult r = run_in_pty(exe, {"-y"}, out.path, {{"OK to retry (y/n)? ", "", 200, 0, GetParam().signal}}, 20,
                             &modes);
    unsetenv("DOZADAV_FAULTS");
    EXPECT_EQ(r.signal, GetParam().signal) << r.out;
    ASSERT_EQ(modes.at_step.size(), 1u) << r.out;
    EXPECT_EQ(modes.at_step[0].c_lflag & (ICANON | ECHO), 0u) << "the question reads a key unechoed";
    ASSERT_TRUE(modes.end_known);
    EXPECT_EQ(modes.at_end.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    EXPECT_NE(r.out.find("\nBreak signaled!\n"), std::string::npos) << r.out;
    EXPECT_TRUE(names_in(out.path).empty()) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::ValuesIn(ending_signals), case_name);

// ---------------------------------------------------------------------------
// A second signal while the first one's clean-up runs ends the process at
// once, by the second signal. The clean-up is held up at the retry question:
// the fault seam fails the fourth open of the run (the archive and the two
// outputs come first), which is the clean-up's check of the unfinished file.

struct SecondSignalCase {
    const char* label;
    int first;
    int second;
};

const SecondSignalCase second_signals[] = {
    {"TermThenInt", SIGTERM, SIGINT},
    {"IntThenTerm", SIGINT, SIGTERM},
    {"HangupThenHangup", SIGHUP, SIGHUP},
};

void PrintTo(const SecondSignalCase& c, std::ostream* os) { *os << c.label; }

class SecondSignal : public ::testing::TestWithParam<SecondSignalCase> {};

TEST_P(SecondSignal, DuringTheCleanUpEndsTheProcessAtOnce) {
    TempDir dir;
    Bytes small = to_bytes("done before");
    std::string exe = write_sfx(dir.file("TEST.EXE"),
                                make_archive(main_header(), {{stored_entry("FIRST.TXT", small), small},
                                                             {stored_entry("BIG.BIN", big_entry()), big_entry()}}),
                                DOZADAV_FAULTY_EXE);
    const std::string question = "OK to retry (y/n)? ";
    PtyModes modes;
    setenv("DOZADAV_FAULTS", "open:EIO:1:3", 1);
    RunResult r = run_in_pty(exe, {"-y", "-&b512"}, dir.path,
                             {{"Extracting BIG.BIN", "", 0, 0, GetParam().first},
                              {question, "", 200, 0, GetParam().second}},
                             30, &modes);
    unsetenv("DOZADAV_FAULTS");
    EXPECT_EQ(r.signal, GetParam().second) << r.out.substr(0, 600);
    EXPECT_EQ(r.exit_code, -1);
    // The first signal's clean-up had begun: its message, then the question
    // that held it up, and nothing after it (no retry, no second message).
    size_t broken = r.out.find("\nBreak signaled!\n");
    ASSERT_NE(broken, std::string::npos) << r.out.substr(0, 600);
    EXPECT_EQ(count_of(r.out, "Break signaled!"), 1u);
    EXPECT_EQ(r.out.find(question), r.out.size() - question.size()) << r.out.substr(broken);
    // The question read a key unechoed; the terminal got its modes back.
    ASSERT_EQ(modes.at_step.size(), 2u);
    EXPECT_EQ(modes.at_step[1].c_lflag & (ICANON | ECHO), 0u);
    ASSERT_TRUE(modes.end_known);
    EXPECT_EQ(modes.at_end.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    // The finished entry stays; the unfinished one was not deleted, and
    // nothing said it was.
    EXPECT_EQ(dir.read("FIRST.TXT"), "done before");
    EXPECT_TRUE(dir.exists("BIG.BIN"));
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondSignal, ::testing::ValuesIn(second_signals),
                         [](const ::testing::TestParamInfo<SecondSignalCase>& info) { return info.param.label; });

// ---------------------------------------------------------------------------
// Job control: the run as a job of an interactive shell, stopped at a
// question and continued with fg.

struct StopCase {
    const char* label;
    const char* keys;  // typed to stop the job
    int signal;        // or sent to it
};

const StopCase stops[] = {
    {"CtrlZ", "\x1a", 0},
    {"Ttin", "", SIGTTIN},
    {"Ttou", "", SIGTTOU},
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.label; }

class JobControl : public ::testing::TestWithParam<StopCase> {};

// At the retry question, which reads one key unechoed: while the job is
// stopped the terminal echoes and edits lines again; continued, the
// question has its modes back, shows itself again and takes its answer.
TEST_P(JobControl, StoppedAtASingleKeyQuestionGivesTheTerminalBack) {
    TempDir dir;
    std::string text;
    for (int i = 0; text.size() < 40000; ++i) text += "line " + std::to_string(i) + "\n";
    Bytes data = to_bytes(text);
    std::string exe = write_sfx(dir.file("SETUP.EXE"),
                                make_archive(main_header("SETUP.EXE"), {{stored_entry("A.TXT", data), data}}),
                                DOZADAV_FAULTY_EXE);
    TempDir out;
    const std::string question = "OK to retry (y/n)? ";
    PtyModes modes;
    setenv("DOZADAV_FAULTS", "write:EIO:1", 1);
    RunResult r = run_in_pty(exe, {"-y"}, out.path,
                             {{question, GetParam().keys, 200, 0, GetParam().signal},
                              {stopped_mark, "fg\n"},
                              {question, "y"}},
                             20, &modes, true);
    unsetenv("DOZADAV_FAULTS");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    ASSERT_EQ(modes.at_step.size(), 3u) << r.out;
    const tcflag_t line_modes = ICANON | ECHO;
    EXPECT_EQ(modes.at_step[0].c_lflag & line_modes, 0u) << "the question reads a key unechoed";
    EXPECT_EQ(modes.at_step[1].c_lflag & line_modes, line_modes) << "stopped, the terminal is put back";
    EXPECT_EQ(modes.at_step[2].c_lflag & line_modes, 0u) << "continued, the question takes it again";
    ASSERT_TRUE(modes.end_known);
    EXPECT_EQ(modes.at_end.c_lflag & line_modes, line_modes);
    EXPECT_EQ(count_of(r.out, question), 2u) << r.out;
    EXPECT_EQ(out.read("A.TXT"), text) << r.out;
}

// At a question that reads a line: shown again after fg, and answered.
TEST_P(JobControl, StoppedAtALineQuestionAsksItAgain) {
    TempDir dir;
    Bytes data = to_bytes("the data\n");
    std::string exe = write_sfx(dir.file("GAME.EXE"), make_archive(main_header("GAME.EXE", "Welcome\n"),
                                                                    {{stored_entry("A.TXT", data), data}}));
    const std::string question = "Continue extraction? ";
    PtyModes modes;
    RunResult r = run_in_pty(exe, {"-k"}, dir.path,
                             {{question, GetParam().keys, 0, 0, GetParam().signal},
                              {stopped_mark, "fg\n"},
                              {question, "y\n"}},
                             20, &modes, true);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    ASSERT_EQ(modes.at_step.size(), 3u) << r.out;
    EXPECT_NE(r.out.find(std::string(stopped_mark) + "fg\n" + question + "y\n"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("A.TXT"), "the data\n") << r.out;
}

INSTANTIATE_TEST_SUITE_P(Signals, JobControl, ::testing::ValuesIn(stops),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.label; });

// ---------------------------------------------------------------------------
// Ctrl-C while -w writes into a FIFO that has a reader.

// Starts exe with args in cwd, standard input /dev/null, standard output and
// error into out_path; the test signals it when it chooses.
pid_t start_program(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& out_path) {
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        exec_program(exe, args);
    }
    return pid;
}

// Whether a thread of pid waits in a write to a descriptor other than the
// standard ones (the kernel shows the call a thread is blocked in).
bool blocked_in_write(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "syscall");
        long number = -1;
        std::string fd;
        if (in >> number >> fd && number == SYS_write && std::stol(fd, nullptr, 16) > 2) return true;
    }
    return false;
}

// Waits for pid to end, at most `seconds`; a run still going then is killed
// (and reported as not ended), so that the suite never hangs on it.
bool ended_within(pid_t pid, int seconds, int* status) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return false;
}

// The break ends the run with its code whether the write is blocked (the
// pipe is full and the reader takes nothing) or goes on (the reader drains
// it), and the clean-up leaves the user's FIFO alone: it never opens it to
// check it, an open that would wait for a writer for ever.
TEST(BreakOnAFifo, EndsTheRunWhetherTheWriteIsBlockedOrNot) {
    Bytes data = noise(16 << 20, 9);
    for (bool draining : {false, true}) {
        SCOPED_TRACE(draining ? "the reader drains the FIFO" : "the FIFO is full");
        TempDir dir;
        std::string fifo = dir.file("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string exe =
            write_sfx(dir.file("TEST.EXE"), make_archive(main_header(), {{stored_entry("BIG.BIN", data), data}}));
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        if (!draining) {
            // Filled before the run: its first write blocks before it has
            // written a byte, so only the signal can end it.
            int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(filler, 0);
            std::vector<char> chunk(4096, 'f');
            while (write(filler, chunk.data(), chunk.size()) > 0) {
            }
            close(filler);
        }
        pid_t pid = start_program(exe, {"-y", "-w" + fifo}, dir.path, dir.file("out.txt"));
        ASSERT_GT(pid, 0);
        // The moment of the break: blocked in the write, or well into it
        // (the reader takes its time, so that much is left to write).
        std::atomic<bool> stop{false};
        std::thread drain;
        if (draining) {
            drain = std::thread([&] {
                std::vector<char> buffer(65536);
                long taken = 0;
                bool signalled = false;
                while (!stop) {
                    struct pollfd p = {reader, POLLIN, 0};
                    if (poll(&p, 1, 20) <= 0) continue;
                    ssize_t n = read(reader, buffer.data(), buffer.size());
                    if (n > 0) taken += n;
                    if (!signalled && taken >= (1 << 20)) {
                        signalled = true;
                        kill(pid, SIGINT);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        } else {
            // Where the kernel does not show the call, the break comes after
            // the wait, with the write long blocked.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < deadline && !blocked_in_write(pid))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            kill(pid, SIGINT);
        }
        int status = 0;
        bool ended = ended_within(pid, 20, &status);
        stop = true;
        if (drain.joinable()) drain.join();
        close(reader);
        std::string out = dir.read("out.txt");
        std::string tail = out.substr(out.size() > 600 ? out.size() - 600 : 0);
        ASSERT_TRUE(ended) << "the break did not end the run\n" << tail;
        ASSERT_TRUE(WIFEXITED(status)) << tail;
        EXPECT_EQ(WEXITSTATUS(status), 2) << tail;
        EXPECT_NE(out.find("\nBreak signaled!\n"), std::string::npos) << tail;
        struct stat st;
        EXPECT_TRUE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    }
}

// A file-size limit is a full disk: exit code 5, the partial file deleted,
// no death by SIGXFSZ.
TEST(SizeLimit, IsAFullDisk) {
    TempDir dir;
    Bytes data = noise(2 << 20, 5);
    std::string exe = write_sfx(dir.file("TEST.EXE"), make_archive(main_header(), {{stored_entry("BIG.BIN", data), data}}));
    RunOptions options;
    options.cwd = dir.path;
    options.file_size_limit = 500000;
    RunResult r = run_program(exe, {"-y"}, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 5) << r.out;
    EXPECT_NE(r.out.find("\nCan't write file. Disk full?\n"), std::string::npos) << r.out;
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"TEST.EXE"}));
}

// ---------------------------------------------------------------------------
// Standard descriptors closed at start.

// The second entry holds nothing but answers: were the archive read as
// standard input, its bytes would say yes to every question.
struct ClosedDescriptors : ::testing::Test {
    TempDir dir;
    Bytes entry = to_bytes("the archive's version\n");
    std::string exe;
    void SetUp() override {
        std::string yes;
        while (yes.size() < 65536) yes += "y\n";
        Bytes answers = to_bytes(yes);
        exe = write_sfx(dir.file("TEST.EXE"), make_archive(main_header(), {{stored_entry("A.TXT", entry), entry},
                                                                           {stored_entry("Y.TXT", answers), answers}}));
    }
};

// Standard input closed: the questions find no input, and the archive's own
// bytes never answer them. The user's newer file stays.
TEST_F(ClosedDescriptors, StandardInputNeverReadsTheArchive) {
    dir.write("A.TXT", "the user's newer file\n");
    RunOptions options;
    options.cwd = dir.path;
    options.stdin_closed = true;
    RunResult r = run_program(exe, {"-x"}, options);
    EXPECT_EQ(dir.read("A.TXT"), "the user's newer file\n") << r.out;
    EXPECT_NE(r.out.find("\nCan't read file or unexpected end of file\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 2) << r.out;
}

// Standard output closed: the messages go nowhere, and nowhere else.
TEST_F(ClosedDescriptors, StandardOutputNeverWritesIntoAFile) {
    RunOptions options;
    options.cwd = dir.path;
    options.stdout_closed = true;
    RunResult r = run_program(exe, {"-y"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("A.TXT"), "the archive's version\n");
}

}  // namespace
