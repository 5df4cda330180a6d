// The process services of the POSIX host: own path, clock, Ctrl-Break as
// SIGINT, exit, and the console output stream.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host.h"
#include "host/posix/run_signals.h"
#include "host/posix/system.h"

std::string host_own_path(const char* argv0) {
    std::string own = posix_system::executable_path();
    if (!own.empty()) return own;
    if (argv0 && *argv0) return argv0;
    return "DIZIRU.EXE";
}

char** host_arguments(int, char** argv) { return argv; }

uint32_t host_ticks_now() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm local;
    time_t now = ts.tv_sec;
    localtime_r(&now, &local);
    uint32_t seconds = static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    return seconds * 100 + static_cast<uint32_t>(ts.tv_nsec / 10000000);
}

void host_sleep_seconds(int seconds) {
    struct timespec left = {seconds, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) host_act_on_break();
}

// ---------------------------------------------------------------------------
// Ctrl-Break and the other signals that end a run. SIGINT is the break;
// SIGTERM, SIGHUP and SIGQUIT take the same road (the terminal put back, the
// unfinished output deleted, "Break signaled!") and then end the process by
// the signal itself, so that whoever sent it sees what happened. The handler
// only touches sig_atomic_t flags or, with the guard clear, puts the
// terminal back, restores the default action and raises the signal again,
// all of which is safe inside a signal handler. Once the run has acted on a
// break and cleans up, a further signal ends the process that way at once: a
// clean-up held up by a slow or stuck device can be hurried, as with any
// well-behaved Unix tool.
namespace {

volatile sig_atomic_t break_guard = 1;
volatile sig_atomic_t pending_signal = 0;  // the first signal not yet acted on
volatile sig_atomic_t cleaning_up = 0;     // a break was acted on
int ending_signal = 0;                     // the run ends by this signal (not SIGINT)
void (*break_action_fn)() = nullptr;

// Ends the process by the signal's default action, now: the terminal's modes
// are put back, and the signal, blocked while its handler runs, is let
// through at once.
void end_by_signal(int signal_number) {
    put_terminal_back();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

void on_run_signal(int signal_number) {
    if (!break_guard || cleaning_up) {
        end_by_signal(signal_number);
        return;
    }
    if (!pending_signal) pending_signal = signal_number;
}

}  // namespace

bool host_install_break_handler(void (*break_action)()) {
    break_action_fn = break_action;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_run_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : run_signals) sigaddset(&sa.sa_mask, s);
    sa.sa_flags = 0;  // no SA_RESTART: a wait for input returns EINTR
    // A closed standard output is a failed write, reported at exit, not a
    // reason to die; a file-size limit is a full disk, handled as such.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    bool installed = true;
    for (int s : run_signals) installed = sigaction(s, &sa, nullptr) == 0 && installed;
    return install_job_control_handler() && installed;
}

void host_set_break_guard(bool set) {
    // A break that came while the guard was set is acted on as such.
    if (!set) host_act_on_break();
    break_guard = set ? 1 : 0;
}

bool host_break_pending() { return pending_signal != 0; }

void host_begin_break_clean_up() { cleaning_up = 1; }

void host_act_on_break() {
    if (pending_signal && break_action_fn) {
        // The writes in flight first: a failure among them came before the break.
        host_settle_writes();
        if (!pending_signal) return;
        int s = pending_signal;
        pending_signal = 0;
        if (s != SIGINT) ending_signal = s;
        break_action_fn();
    }
}

void host_exit(int code) {
    host_console_flush();
    if (ending_signal) {
        // The clean-up is done: the signal's own default action ends the
        // process now.
        signal(ending_signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, ending_signal);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        raise(ending_signal);
    }
    _exit(code);
}

void host_guard_standard_streams() {
    // A descriptor 0, 1 or 2 that is closed at start would be handed to the
    // first file the run opens, the archive itself perhaps, which would then
    // answer the questions or receive the messages. /dev/null takes the place.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// ---------------------------------------------------------------------------
// Console output. Standard output is buffered here; on a terminal it is
// flushed at every write so that progress fields and prompts show at once.
namespace {

char out_buffer[16384];
size_t out_len = 0;
bool out_failed = false;
int out_is_tty = -1;

// The end of the line being written, not yet ended by a line feed: a
// question shows it again when the run is continued after a stop. A longer
// line keeps its last bytes, where the question stands.
char unended[1024];
size_t unended_len = 0;

void note_unended(const char* bytes, size_t count) {
    for (size_t i = count; i > 0; --i) {
        if (bytes[i - 1] != '\n') continue;
        bytes += i;
        count -= i;
        unended_len = 0;
        break;
    }
    if (count >= sizeof unended) {
        std::memcpy(unended, bytes + count - sizeof unended, sizeof unended);
        unended_len = sizeof unended;
        return;
    }
    if (unended_len + count > sizeof unended) {
        size_t drop = unended_len + count - sizeof unended;
        std::memmove(unended, unended + drop, unended_len - drop);
        unended_len -= drop;
    }
    std::memcpy(unended + unended_len, bytes, count);
    unended_len += count;
}

void write_fd(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (fd == 1) out_failed = true;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace

void host_console_flush() {
    if (out_len) {
        size_t n = out_len;
        out_len = 0;
        write_fd(1, out_buffer, n);
    }
}

void host_console_show() {
    if (out_is_tty < 0) out_is_tty = isatty(1) ? 1 : 0;
    if (out_is_tty) host_console_flush();
}

void host_console_write(const char* bytes, size_t count) {
    host_settle_writes();
    note_unended(bytes, count);
    console_text_written();
    if (out_is_tty < 0) out_is_tty = isatty(1) ? 1 : 0;
    if (out_len + count > sizeof out_buffer) host_console_flush();
    if (count > sizeof out_buffer) {
        write_fd(1, bytes, count);
    } else {
        std::memcpy(out_buffer + out_len, bytes, count);
        out_len += count;
    }
    // On a terminal a line goes out whole, in one write, when its end is
    // written; text without a line end waits for the next flush (a question,
    // a progress step, the end of the run).
    if (out_is_tty && std::memchr(bytes, '\n', count)) host_console_flush();
}

bool host_console_write_failed() { return out_failed; }

size_t console_unended_line(char* buffer, size_t size) {
    host_console_flush();
    size_t n = unended_len < size ? unended_len : size;
    std::memcpy(buffer, unended, n);
    return n;
}

void host_stderr_write(const char* text) { write_fd(2, text, std::strlen(text)); }
