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

// The terminal's settings for the length of one read, put back afterwards.
struct TerminalMode {
    struct termios saved;
    bool changed = false;
    void apply(const struct termios& wanted) {
        if (tcsetattr(0, TCSANOW, &wanted) == 0) changed = true;
    }
    void restore() {
        if (changed) tcsetattr(0, TCSANOW, &saved);
        changed = false;
    }
};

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
    // The line is edited by the terminal: canonical mode with echo, and
    // Enter ends it as a newline. Breaks still come as signals.
    TerminalMode mode;
    if (tcgetattr(0, &mode.saved) == 0) {
        struct termios wanted = mode.saved;
        wanted.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG;
        wanted.c_iflag |= ICRNL;
        wanted.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR);
        if (wanted.c_lflag != mode.saved.c_lflag || wanted.c_iflag != mode.saved.c_iflag) mode.apply(wanted);
    }
    int stored = 0;
    for (;;) {
        if (!wait_for_input()) {
            mode.restore();
            host_act_on_break();
            continue;
        }
        char chunk[512];
        ssize_t n = read(0, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            mode.restore();
            return -1;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\n') {
                mode.restore();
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
        // One key, without echo and without waiting for Enter; Ctrl-C still
        // raises the break.
        TerminalMode mode;
        if (tcgetattr(0, &mode.saved) == 0) {
            struct termios wanted = mode.saved;
            wanted.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            wanted.c_lflag |= ISIG;
            wanted.c_cc[VMIN] = 1;
            wanted.c_cc[VTIME] = 0;
            mode.apply(wanted);
        }
        if (!wait_for_input()) {
            mode.restore();
            host_act_on_break();
            continue;
        }
        unsigned char byte;
        ssize_t n = read(0, &byte, 1);
        int error = errno;
        mode.restore();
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
