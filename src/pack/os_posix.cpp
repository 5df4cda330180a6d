// The packer's operating system on POSIX (see os.h).
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <filesystem>

#include "pack/os.h"

namespace pack_os {

int open_input(const std::string& path, bool follow_links) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
}

int open_for_reading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int open_for_writing(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC); }

int create_new(const std::string& path, unsigned mode, bool readable) {
    return ::open(path.c_str(), (readable ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_CLOEXEC,
                  static_cast<mode_t>(mode));
}

ssize_t read_at(int fd, void* buffer, size_t count, int64_t offset) {
    return ::pread(fd, buffer, count, static_cast<off_t>(offset));
}

ssize_t write_at(int fd, const void* buffer, size_t count, int64_t offset) {
    return ::pwrite(fd, buffer, count, static_cast<off_t>(offset));
}

void set_mode(int fd, unsigned mode) { (void)::fchmod(fd, static_cast<mode_t>(mode)); }

int link_status(const std::string& path, struct stat* st) { return ::lstat(path.c_str(), st); }

ssize_t read_link(const std::string& path, char* buffer, size_t size) { return ::readlink(path.c_str(), buffer, size); }

bool is_link(unsigned mode) { return S_ISLNK(mode); }

bool is_socket(unsigned mode) { return S_ISSOCK(mode); }

const bool status_identifies_files = true;

int64_t mtime_seconds_of(const struct stat& st) { return static_cast<int64_t>(st.st_mtim.tv_sec); }

uint32_t mtime_nanoseconds_of(const struct stat& st) { return static_cast<uint32_t>(st.st_mtim.tv_nsec); }

bool local_time(int64_t seconds, struct tm* local) {
    time_t t = static_cast<time_t>(seconds);
    return localtime_r(&t, local) != nullptr;
}

int64_t utc_seconds_of(struct tm* utc) { return timegm(utc); }

bool narrow_names_are_utf8() { return true; }

// A UTF-8 locale is made for this alone, so that the program's own locale
// (number formats) stays as it is.
uint32_t upper_code_point(uint32_t code) {
    static const locale_t utf8 = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    }();
    if (!utf8) return code;
    return static_cast<uint32_t>(towupper_l(static_cast<wint_t>(code), utf8));
}

void set_binary_files() {}

// Where the system names its running executable: Linux's /proc.
std::string executable_path() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

const bool is_windows = false;

bool ask_password(std::string* password, std::string* error) {
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = "-g without a password needs a terminal to ask for it";
        return false;
    }
    // Echo goes off (and what was typed before the question is dropped)
    // before the prompt shows, so that an answer typed as soon as the prompt
    // appears is neither echoed nor lost.
    struct termios saved;
    bool restore = ::tcgetattr(fd, &saved) == 0;
    if (restore) {
        struct termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    const char prompt[] = "Password: ";
    if (::write(fd, prompt, sizeof prompt - 1) < 0) {
        if (restore) ::tcsetattr(fd, TCSANOW, &saved);
        ::close(fd);
        *error = "cannot ask for the password";
        return false;
    }
    password->clear();
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') *password += c;
    if (restore) ::tcsetattr(fd, TCSANOW, &saved);
    ::close(fd);
    if (!password->empty() && password->back() == '\r') password->pop_back();
    return true;
}

void catch_stop_signals(void (*handler)(int)) {
    ::signal(SIGINT, handler);
    ::signal(SIGTERM, handler);
    ::signal(SIGHUP, handler);
    ::signal(SIGXFSZ, SIG_IGN);
}

void write_error_now(const char* text, size_t size) { (void)!::write(2, text, size); }

void end_now(int code) { ::_exit(code); }

}  // namespace pack_os
