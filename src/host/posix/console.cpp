// Console input on a POSIX host: what standard input is, edited lines and
// single keys from a terminal, bytes of redirected input, and the keys typed
// ahead on a terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host.h"
#include "host/posix/run_signals.h"

namespace {

// Whether standard input is a terminal is asked of the system once, not at
// every poll: -1 until then.
int stdin_terminal = -1;

bool stdin_is_terminal() {
    if (stdin_terminal < 0) stdin_terminal = isatty(0) == 1 ? 1 : 0;
    return stdin_terminal == 1;
}

// Waits until standard input can be read without blocking (data, its end or
// an error). False when a break is pending instead: the caller puts the
// terminal back and lets the break act. The break signals are held back
// between the test of a pending break and the start of the wait, so a
// Ctrl-C typed just before the wait cannot leave the run blocked in a read.
bool wait_for_input() {
    sigset_t hold, previous;
    sigemptyset(&hold);
    for (int s : run_signals) sigaddset(&hold, s);
    for (;;) {
        sigprocmask(SIG_BLOCK, &hold, &previous);
        if (host_break_pending()) {
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            return false;
        }
        struct pollfd fd = {0, POLLIN, 0};
        int n = ppoll(&fd, 1, nullptr, &previous);
        int error = errno;
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (n > 0 || (n < 0 && error != EINTR)) return true;
    }
}

// Reads one byte from standard input, letting a break act when it comes
// during the wait. 1 with a byte, 0 at the end, -1 on error.
int read_byte(unsigned char* byte) {
    for (;;) {
        if (!wait_for_input()) {
            host_act_on_break();
            continue;
        }
        ssize_t n = read(0, byte, 1);
        if (n == 1) return 1;
        if (n == 0) return 0;
        if (errno == EINTR || errno == EAGAIN) continue;
        return -1;
    }
}

// ---------------------------------------------------------------------------
// A question on the terminal, and job control. A question takes the
// terminal's modes it needs (an edited line, or one key without echo) and
// puts back those it found when it has its answer or a break acts. Stopped
// meanwhile (Ctrl-Z, or SIGTTIN, SIGTTOU), the process puts them back too
// before it stops by the signal's default action, so that the shell the user
// returns to is as it was; continued in the foreground (SIGCONT), it takes
// the terminal again from the modes it has then and shows the question
// again, for the shell has written over it. Continued in the background, it
// leaves the terminal alone and waits to be brought to the foreground.
//
// The handlers read the question's record; the reads set it with every
// signal of the run held back, and everything the handlers call is safe
// inside a signal handler.

enum class TerminalUse { line, key };

struct Question {
    volatile sig_atomic_t asking = 0;  // a question waits for its answer
    volatile sig_atomic_t taken = 0;   // its modes are in force, found puts them back
    TerminalUse use = TerminalUse::line;
    struct termios found = {};
    char text[1024];  // the question's line, shown again after a stop
    size_t text_length = 0;
};

Question question;
// Counts of the continues after a stop: all of them, and those before the
// terminal last showed the run's text.
volatile sig_atomic_t continues = 0;
volatile sig_atomic_t continues_shown = 0;

struct termios modes_for(TerminalUse use, const struct termios& found) {
    struct termios wanted = found;
    if (use == TerminalUse::line) {
        // Edited by the terminal: canonical mode with echo, and Enter ends
        // the line as a newline. Breaks still come as signals.
        wanted.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG;
        wanted.c_iflag |= ICRNL;
        wanted.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR);
    } else {
        // One key, without echo and without waiting for Enter; Ctrl-C still
        // raises the break.
        wanted.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        wanted.c_lflag |= ISIG;
        wanted.c_cc[VMIN] = 1;
        wanted.c_cc[VTIME] = 0;
    }
    return wanted;
}

bool same_modes(const struct termios& a, const struct termios& b) {
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Whether the process may use the terminal (a terminal that is not its own
// controlling terminal counts as such).
bool in_foreground() {
    pid_t foreground = tcgetpgrp(0);
    return foreground < 0 || foreground == getpgrp();
}

// Puts the question's modes in force; the modes the terminal has are kept
// to put back, unless the question's are in force already.
void take_terminal() {
    if (!in_foreground()) return;
    struct termios now;
    if (tcgetattr(0, &now) != 0) return;
    if (!question.taken) question.found = now;
    struct termios wanted = modes_for(question.use, question.found);
    if (same_modes(wanted, now)) return;
    if (tcsetattr(0, TCSANOW, &wanted) == 0) question.taken = 1;
}

void write_all(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

struct HeldSignals {
    sigset_t previous;
    HeldSignals() {
        sigset_t hold;
        sigemptyset(&hold);
        for (int s : run_signals) sigaddset(&hold, s);
        for (int s : job_signals) sigaddset(&hold, s);
        sigaddset(&hold, SIGCONT);
        sigprocmask(SIG_BLOCK, &hold, &previous);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
};

void show_question_again_if_stopped() {
    if (continues_shown == continues) return;
    continues_shown = continues;
    write_all(1, question.text, question.text_length);
}

// A question starts waiting for its answer: its text is the line the
// console has not ended (shown again only where standard output is a
// terminal too), and the terminal gets its modes. A stop that came after
// the text was written and before the question began shows it again now.
void begin_question(TerminalUse use) {
    HeldSignals held;
    question.use = use;
    question.text_length = isatty(1) == 1 ? console_unended_line(question.text, sizeof question.text) : 0;
    take_terminal();
    show_question_again_if_stopped();
    question.asking = 1;
}

void end_question() {
    HeldSignals held;
    question.asking = 0;
    put_terminal_back();
}

// Stops the process by the signal's default action, and returns once it
// is continued; the handler that was there is put back.
void stop_by_default(int signal_number) {
    struct sigaction stop, handler;
    std::memset(&stop, 0, sizeof stop);
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(signal_number, &stop, &handler);
    raise(signal_number);
    sigset_t only, before;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, &before);  // the process stops here
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(signal_number, &handler, nullptr);
}

void on_job_signal(int signal_number) {
    int saved_errno = errno;
    put_terminal_back();
    stop_by_default(signal_number);
    // A process group without a shell to continue it is not stopped: the
    // question goes on, in its modes.
    if (question.asking) take_terminal();
    errno = saved_errno;
}

void on_continue(int) {
    int saved_errno = errno;
    continues = continues + 1;
    if (question.asking && in_foreground()) {
        take_terminal();
        show_question_again_if_stopped();
    }
    errno = saved_errno;
}

}  // namespace

void host_forget_stdin_kind() { stdin_terminal = -1; }

StdinKind host_stdin_kind() {
    struct stat st;
    if (fstat(0, &st) != 0) return StdinKind::other;
    if (S_ISREG(st.st_mode)) return StdinKind::file;
    if (S_ISCHR(st.st_mode)) {
        if (stdin_is_terminal()) return StdinKind::terminal;
        struct stat null_st;
        if (stat("/dev/null", &null_st) == 0 && S_ISCHR(null_st.st_mode) && null_st.st_rdev == st.st_rdev)
            return StdinKind::null_device;
    }
    return StdinKind::other;
}

bool host_stdin_at_end() {
    struct stat st;
    if (fstat(0, &st) != 0) return true;
    off_t at = lseek(0, 0, SEEK_CUR);
    return at < 0 || at >= st.st_size;
}

int host_read_terminal_line(char* buffer, int max_chars) {
    host_console_flush();
    begin_question(TerminalUse::line);
    int stored = 0;
    for (;;) {
        if (!wait_for_input()) {
            end_question();
            host_act_on_break();
            begin_question(TerminalUse::line);
            continue;
        }
        char chunk[512];
        ssize_t n = read(0, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            end_question();
            return -1;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\n') {
                end_question();
                return stored;
            }
            if (stored < max_chars) buffer[stored++] = chunk[i];
        }
    }
}

int host_stdin_getc() {
    unsigned char byte;
    return read_byte(&byte) == 1 ? byte : -1;
}

int host_read_key_flushed() {
    host_console_flush();
    if (!stdin_is_terminal()) {
        unsigned char byte;
        return read_byte(&byte) == 1 ? byte : -1;
    }
    tcflush(0, TCIFLUSH);
    for (;;) {
        begin_question(TerminalUse::key);
        if (!wait_for_input()) {
            end_question();
            host_act_on_break();
            continue;
        }
        unsigned char byte;
        ssize_t n = read(0, &byte, 1);
        int error = errno;
        end_question();
        if (n == 1) return byte;
        if (n < 0 && (error == EINTR || error == EAGAIN)) continue;
        return -1;
    }
}

bool host_key_waiting() {
    if (!stdin_is_terminal()) return false;
    struct pollfd fd = {0, POLLIN, 0};
    return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) != 0;
}

void host_discard_type_ahead() {
    if (stdin_is_terminal()) tcflush(0, TCIFLUSH);
}

// ---------------------------------------------------------------------------

void console_text_written() { continues_shown = continues; }

void put_terminal_back() {
    if (!question.taken) return;
    tcsetattr(0, TCSANOW, &question.found);
    question.taken = 0;
}

bool install_job_control_handler() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    for (int s : run_signals) sigaddset(&sa.sa_mask, s);
    for (int s : job_signals) sigaddset(&sa.sa_mask, s);
    sigaddset(&sa.sa_mask, SIGCONT);
    sa.sa_flags = SA_RESTART;
    bool installed = true;
    for (int s : job_signals) {
        struct sigaction before;
        if (sigaction(s, nullptr, &before) != 0) continue;
        if (before.sa_handler == SIG_IGN) continue;
        sa.sa_handler = on_job_signal;
        installed = sigaction(s, &sa, nullptr) == 0 && installed;
    }
    sa.sa_handler = on_continue;
    return sigaction(SIGCONT, &sa, nullptr) == 0 && installed;
}
