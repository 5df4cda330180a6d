/*
 * Runs a program on a forked pseudo-terminal and plays scripted steps against its output, or
 * redirects the test process's own standard streams while code runs in-process. run_in_pty
 * alternates between acting on steps whose text has appeared and polling the master for more
 * output, until the terminal closes or time runs out; then it reaps the child. With as_job,
 * run_as_job sits in between and passes on how the job ended. The in-process types save a standard
 * descriptor when built and restore it when destroyed, so nested ones must end in reverse order.
 */
#include "support/pty.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "cmdline/selection.h"
#include "cmdline/switches.h"
#include "common/records.h"
#include "frame/run.h"
#include "host/host.h"
#include <chrono>
#include <thread>

namespace {

// Loops because write may accept only part of the text. On any error but EINTR it gives up
// silently, so callers cannot tell that something was left unwritten.
void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// The shell of a job (see run_in_pty): runs in the forked child that leads
// the terminal's session, and never returns.
[[noreturn]] void run_as_job(const std::string& exe, const std::vector<std::string>& args) {
    // The shell hands the terminal to the job and takes it back while it is
    // itself in the background.
    signal(SIGTTOU, SIG_IGN);
    pid_t job = fork();
    if (job < 0) _exit(127);
    if (job == 0) {
        // Shell and job both call setpgid, since either may run first after the fork; the group
        // must exist before the terminal is handed to it.
        setpgid(0, 0);
        tcsetpgrp(0, getpid());
        // Comes after tcsetpgrp, which needs the inherited SIGTTOU ignore while the job is still
        // in the background. Ignored signals stay ignored across exec, so they are reset here.
        for (int s : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) signal(s, SIG_DFL);
        exec_program(exe, args);
    }
    setpgid(job, job);
    tcsetpgrp(0, job);
    for (;;) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) < 0) {
            if (errno == EINTR) continue;
            _exit(127);
        }
        if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) {
            int s = WTERMSIG(status);
            // The shell dies of the job's own signal, so that run_in_pty sees WIFSIGNALED. That
            // takes the default action and an unblocked signal; the exit below serves when the
            // signal does not end the process.
            signal(s, SIG_DFL);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, s);
            sigprocmask(SIG_UNBLOCK, &only, nullptr);
            kill(getpid(), s);
            _exit(128 + s);
        }
        if (!WIFSTOPPED(status)) continue;
        // The terminal must come back before the read below: a background process that reads it
        // gets SIGTTIN.
        tcsetpgrp(0, getpgrp());
        write_all(1, stopped_mark);
        for (;;) {
            std::string line;
            char c = 0;
            ssize_t n = 0;
            while ((n = read(0, &c, 1)) == 1 && c != '\n') line += c;
            if (n != 1) {  // the terminal is gone
                kill(-job, SIGKILL);
                _exit(127);
            }
            if (line == "fg") break;
        }
        // Terminal first, then SIGCONT: a job woken while still in the background could stop again
        // at its first read.
        tcsetpgrp(0, job);
        kill(-job, SIGCONT);
    }
}

}  // namespace

RunResult run_in_pty(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                     const std::vector<PtyStep>& steps, int timeout_seconds, PtyModes* modes, bool as_job) {
    RunResult result;
    struct winsize size = {24, 80, 0, 0};
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return result;
    if (pid == 0) {
        struct termios t;
        if (tcgetattr(0, &t) == 0) {
            t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            tcsetattr(0, TCSANOW, &t);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        if (as_job) run_as_job(exe, args);
        exec_program(exe, args);
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    size_t step = 0;
    size_t search_from = 0;  // where the current step's wait_for is looked for
    bool open = true;
    bool killed = false;
    const PtyStep* repeating = nullptr;
    auto last_sent = std::chrono::steady_clock::now();
    while (open) {
        if (repeating && std::chrono::steady_clock::now() - last_sent >=
                             std::chrono::milliseconds(repeating->repeat_ms)) {
            write_all(master, repeating->send);
            last_sent = std::chrono::steady_clock::now();
        }
        // Type every step whose prompt has shown.
        while (step < steps.size()) {
            const PtyStep& s = steps[step];
            // A match at 10 of a 5-character prompt moves search_from to 15, so one showing of a
            // prompt cannot satisfy two steps.
            size_t at = s.wait_for.empty() ? search_from : result.out.find(s.wait_for, search_from);
            if (at == std::string::npos) break;
            search_from = at + s.wait_for.size();
            if (s.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s.delay_ms));
            // Recorded before the step sends anything, so at_step[i] holds the modes that steps[i]
            // met.
            if (modes) {
                // The master shows the modes the child set on its side.
                struct termios now = {};
                tcgetattr(master, &now);
                modes->at_step.push_back(now);
            }
            if (s.signal && as_job) {
                // Under as_job pid is the shell, not the program, so the target is looked up from
                // the terminal; the minus addresses the whole group.
                pid_t foreground = tcgetpgrp(master);
                if (foreground > 0) kill(-foreground, s.signal);
            } else if (s.signal) {
                kill(pid, s.signal);
            }
            else write_all(master, s.send);
            last_sent = std::chrono::steady_clock::now();
            // Points into the caller's steps. A later step without repeat_ms leaves the repetition
            // running; one with repeat_ms replaces it.
            if (s.repeat_ms > 0) repeating = &s;
            ++step;
        }
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        struct pollfd fd = {master, POLLIN, 0};
        // Wakes at least every 200 ms, or every repeat_ms while repeating, so that keys go out on
        // time: with 5000 ms left and repeat_ms 50 it waits 50.
        int n = poll(&fd, 1, std::min(left, repeating ? std::max(1, repeating->repeat_ms) : 200));
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        char buffer[65536];
        ssize_t r = read(master, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            open = false;  // EIO: the slave side is closed
            continue;
        }
        result.out.append(buffer, static_cast<size_t>(r));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Read after the child is reaped but before the master is closed, since the modes are fetched
    // through it.
    if (modes) modes->end_known = tcgetattr(master, &modes->at_end) == 0;
    close(master);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    if (killed) result.err = "timed out";
    return result;
}

// ---------------------------------------------------------------------------

namespace {

// Returns the path, or "" when no file could be made; removing the file is left to the caller. The
// name is an array because mkstemp rewrites the X's in place.
std::string temp_file(const std::string& content) {
    char name[] = "/tmp/dozadav-console-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return "";
    write_all(fd, content);
    close(fd);
    return name;
}

}  // namespace

InProcessRun::InProcessRun() {
    reset_run_records();
    reset_command_line();
    name_list_init(name_list, 16000);
    run_control.end_hook = throw_run_ended;
    // Flushed before descriptor 1 moves, or text buffered earlier would land in the capture. The
    // destructor flushes before moving it back for the opposite reason.
    host_console_flush();
    std::fflush(stdout);
    capture_path = temp_file("");
    saved_stdout = dup(1);
    int fd = open(capture_path.c_str(), O_WRONLY | O_TRUNC);
    dup2(fd, 1);
    close(fd);
}

InProcessRun::~InProcessRun() {
    host_console_flush();
    std::fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);
    // The failure reports of the test went into the capture too: show them.
    if (::testing::Test::HasFailure()) {
        std::ifstream in(capture_path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        if (!ss.str().empty())
            std::printf("--- captured while the module's code ran in-process:\n%s\n---\n", ss.str().c_str());
        std::fflush(stdout);
    }
    unlink(capture_path.c_str());
    run_control.end_hook = nullptr;
    name_list_init(name_list, 16000);
    reset_command_line();
    reset_run_records();
}

std::string InProcessRun::output() {
    host_console_flush();
    // Opens the file afresh, so reading does not move the write position and repeated calls return
    // everything from the start.
    std::ifstream in(capture_path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

StdinFromText::StdinFromText(const std::string& text, bool null_device) {
    saved_stdin = dup(0);
    int fd = -1;
    if (null_device) {
        fd = open("/dev/null", O_RDONLY);
    } else {
        // path stays empty for the null device, which is how the destructor knows there is no file
        // to remove.
        path = temp_file(text);
        fd = open(path.c_str(), O_RDONLY);
    }
    dup2(fd, 0);
    close(fd);
    host_forget_stdin_kind();
}

StdinFromText::~StdinFromText() {
    dup2(saved_stdin, 0);
    close(saved_stdin);
    host_forget_stdin_kind();
    if (!path.empty()) unlink(path.c_str());
}

StdinTerminal::StdinTerminal() {
    struct winsize size = {24, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        // Leaves ok() false and makes the destructor return early, as standard input was not
        // touched.
        master = slave = -1;
        return;
    }
    struct termios t;
    if (tcgetattr(slave, &t) == 0) {
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(slave, TCSANOW, &t);
    }
    saved_stdin = dup(0);
    dup2(slave, 0);
    host_forget_stdin_kind();
}

StdinTerminal::~StdinTerminal() {
    if (master < 0) return;
    dup2(saved_stdin, 0);
    close(saved_stdin);
    host_forget_stdin_kind();
    close(slave);
    close(master);
}

void StdinTerminal::type(const std::string& keys, bool settle) {
    write_all(master, keys);
    if (!settle) return;
    // The line discipline takes the keys asynchronously. A whole line shows
    // as readable input on the slave; for a part of a line, give it a moment.
    if (!keys.empty() && (keys.back() == '\n' || keys.back() == '\r')) {
        struct pollfd fd = {slave, POLLIN, 0};
        poll(&fd, 1, 2000);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string StdinTerminal::echoed() {
    std::string text;
    for (;;) {
        struct pollfd fd = {master, POLLIN, 0};
        // A zero timeout takes just what is already there. Reading drains the master, so a second
        // call returns only text shown since the first.
        if (poll(&fd, 1, 0) != 1) break;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}
