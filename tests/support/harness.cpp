/*
 * Builds self-extractors out of a module image and a synthetic archive, runs them in a child
 * process and hands back what they printed and how they ended. Archive parts are made as header
 * fields plus data, joined by make_archive and appended to the module by write_sfx inside a
 * TempDir. run_program then forks, redirects the three standard streams and collects output until
 * both streams end or time runs out. Windows programs go through wine, and their standard output
 * is rewritten so one set of expectations fits both platforms. The remaining functions produce
 * repeatable test data, expected output text and times to compare with.
 */
#include "support/harness.h"

#include "pack/encoder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "format/crc32.h"

namespace fs = std::filesystem;

// mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy of the pattern.
// On failure path stays empty, which the destructor takes as nothing to remove.
TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "dozadav-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    char* made = mkdtemp(buffer.data());
    path = made ? made : "";
}

TempDir::~TempDir() {
    if (path.empty()) return;
    std::error_code ec;
    // Read-only files and directories made by the module must not stop the
    // clean-up.
    for (auto it = fs::recursive_directory_iterator(path, ec); it != fs::recursive_directory_iterator(); ++it)
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // A failure lands in ec and is dropped, because an exception leaving a destructor would end
    // the whole test program.
    fs::remove_all(path, ec);
}

std::string TempDir::file(const std::string& relative) const { return path + "/" + relative; }

void TempDir::write(const std::string& relative, const std::string& content) const {
    fs::path p = file(relative);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

// A missing file and an empty one both give "", so a test that must tell them apart also asks
// exists().
std::string TempDir::read(const std::string& relative) const {
    std::ifstream in(file(relative), std::ios::binary);
    if (!in) return "";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// symlink_status looks at the link itself, so a symbolic link whose target is missing still counts
// as existing.
bool TempDir::exists(const std::string& relative) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(file(relative), ec));
}

// A file that cannot be opened or holds fewer than two bytes fails the read and counts as not
// Windows.
bool is_windows_program(const std::string& exe) {
    char magic[2] = {0, 0};
    std::ifstream in(exe, std::ios::binary);
    return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

void exec_program(const std::string& exe, const std::vector<std::string>& args) {
    // An ignored signal stays ignored across exec, so without this a test run started with SIGINT
    // ignored would pass that on and interrupt tests would have no effect.
    signal(SIGINT, SIG_DFL);
    std::vector<char*> argv;
    bool windows = is_windows_program(exe);
    static char wine[] = "wine";
    if (windows) argv.push_back(wine);
    // argv borrows the characters of exe and args, which stay alive until exec replaces the
    // process image.
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (windows) execvp("wine", argv.data());
    else execv(exe.c_str(), argv.data());
    // _exit rather than exit: the forked child holds copies of the parent's stdio buffers and exit
    // handlers, which must not be flushed or run a second time.
    _exit(127);
}

std::string windows_path_of(const std::string& path) {
    std::string wide = "Z:" + path;
    for (char& c : wide)
        if (c == '/') c = '\\';
    return wide;
}

// What the Windows module prints differs from the POSIX module's output by
// design in these ways only, and they are undone here, so that both modules
// meet the same expectations:
// - its own path comes from the system in Windows form: drive Z: (wine's
//   drive for the Unix root) and '\' separators;
// - standard output is a DOS text stream: every line ends in CR LF. A line
//   feed without its carriage return is kept visible, so that it fails the
//   comparison.
static std::string posix_form_of_windows_output(const std::string& out, const std::string& exe) {
    std::string text;
    for (size_t i = 0; i < out.size(); ++i) {
        // Only a carriage return directly before a line feed is dropped; one standing elsewhere
        // stays in the text. The next test looks back in out, not in text, since the carriage
        // return never reached text.
        if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
        if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r')) text += "<LF without CR>";
        text += out[i];
    }
    std::string own = windows_path_of(exe);
    // The search resumes after the inserted exe, so replaced text is not scanned again.
    for (size_t at = text.find(own); at != std::string::npos; at = text.find(own, at + exe.size()))
        text.replace(at, own.size(), exe);
    return text;
}

namespace {

// One attempt: prepares standard input, forks, lets the child wire its descriptors and exec, while
// the parent drains both pipes and then reaps it. If a pipe cannot be made, the default result
// comes back, with exit_code -1 and signal 0.
RunResult run_program_once(const std::string& exe, const std::vector<std::string>& args, const RunOptions& options) {
    RunResult result;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;

    // Standard input: a regular file (redirected input), a pipe, or /dev/null.
    std::string stdin_path;
    int in_pipe[2] = {-1, -1};
    if (options.stdin_closed) {
        // nothing: the child closes descriptor 0
    } else if (!options.stdin_null && options.stdin_from_file) {
        char name[] = "/tmp/dozadav-stdin-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) {
            if (!options.stdin_text.empty() &&
                write(fd, options.stdin_text.data(), options.stdin_text.size()) < 0) {
                // nothing to do: the child then sees a short input
            }
            // The child opens the file again by name, so it reads from the start and not from
            // where this descriptor's writing stopped.
            close(fd);
            stdin_path = name;
        }
    } else if (!options.stdin_null) {
        if (pipe(in_pipe) != 0) return result;
    }

    pid_t pid = fork();
    if (pid == 0) {
        // The directory changes before exec, so a relative exe is looked up from options.cwd.
        // Failure gives 127, the same code as an exe that cannot be run.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        int in = -1;
        if (options.stdin_closed) in = -1;
        else if (options.stdin_null) in = open("/dev/null", O_RDONLY);
        else if (!stdin_path.empty()) in = open(stdin_path.c_str(), O_RDONLY);
        else in = in_pipe[0];
        if (in >= 0) dup2(in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The originals go once they are duplicated. A write end of the input pipe left open in
        // the child would keep it from ever seeing end of input. The fd > 2 test spares the new
        // standard streams and skips unused -1 entries.
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1], in})
            if (fd > 2) close(fd);
        if (options.stdin_closed) close(0);
        if (options.stdout_closed) close(1);
        if (options.file_size_limit >= 0) {
            struct rlimit rl = {static_cast<rlim_t>(options.file_size_limit),
                                static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        // The module meets a size limit as a user's shell leaves it: with
        // SIGXFSZ at its default action, which ends a process that does not
        // ignore it. No core files from the signal tests.
        signal(SIGXFSZ, SIG_DFL);
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        exec_program(exe, args);
    }
    // The parent gives up its write ends, since a pipe reports end of file only when no process
    // holds it open for writing.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (in_pipe[0] >= 0) {
        close(in_pipe[0]);
        if (!options.stdin_text.empty() &&
            write(in_pipe[1], options.stdin_text.data(), options.stdin_text.size()) < 0) {
        }
        close(in_pipe[1]);
    }

    // One deadline covers the whole run; output arriving in between does not extend it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    bool interrupted = false;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            // The output read so far is kept, and waitpid below then reports SIGKILL in
            // result.signal, which is how a timeout shows in the result.
            kill(pid, SIGKILL);
            break;
        }
        int n = poll(fds, 2, std::min(left, 200));
        if (n < 0) break;
        char buffer[65536];
        for (int k = 0; k < 2; ++k) {
            // POLLHUP comes unasked when the last writer closes, and data may still be waiting
            // then. Reading goes on until read returns 0, so the tail of the output is not lost.
            if (!(fds[k].revents & (POLLIN | POLLHUP))) continue;
            ssize_t r = read(fds[k].fd, buffer, sizeof buffer);
            if (r <= 0) {
                (k == 0 ? out_open : err_open) = false;
                continue;
            }
            (k == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(r));
        }
        // The whole output so far is searched, so the text is found even when it is split over two
        // reads. The flag keeps the signal to a single sending. The text is matched against raw
        // output, where a Windows program's lines still end in CR LF.
        if (!interrupted && !options.interrupt_after.empty() &&
            result.out.find(options.interrupt_after) != std::string::npos) {
            interrupted = true;
            kill(pid, options.interrupt_signal);
        }
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit and a death by signal exclude each other, so the field that does not apply keeps its
    // default: exit_code -1 or signal 0.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    if (!stdin_path.empty()) unlink(stdin_path.c_str());
    if (is_windows_program(exe)) result.out = posix_form_of_windows_output(result.out, exe);
    return result;
}

}  // namespace

// Each new attempt replaces the result whole and gets its standard input afresh. Runs with
// standard output closed are not repeated, as silence is normal there, nor are runs that wait to
// send a signal.
RunResult run_program(const std::string& exe, const std::vector<std::string>& args, const RunOptions& options) {
    RunResult result = run_program_once(exe, args, options);
    // Under a parallel test run wine now and then gives up on starting a
    // program, in a few milliseconds and without a word on either stream.
    // The module itself always prints its banner, so a silent Windows run
    // is wine's failure: it is started again, up to three times in all.
    for (int tries = 1; tries < 3 && is_windows_program(exe) && !options.stdout_closed && result.out.empty() &&
                        result.err.empty() && options.interrupt_after.empty();
         ++tries)
        result = run_program_once(exe, args, options);
    return result;
}

// In the shell command $0 is exe and "$@" the arguments, quoted so that spaces survive. The pipe
// takes the place of whatever standard input the options ask for.
RunResult run_with_yes(const std::string& exe, const std::vector<std::string>& args, const RunOptions& options) {
    bool windows = is_windows_program(exe);
    std::vector<std::string> shell_args = {"-c", windows ? "yes | exec wine \"$0\" \"$@\"" : "yes | exec \"$0\" \"$@\"",
                                           exe};
    shell_args.insert(shell_args.end(), args.begin(), args.end());
    RunResult r = run_program("/bin/sh", shell_args, options);
    // run_program was given /bin/sh, which is no MZ image, so it neither converted the output nor
    // retried; the conversion is done here.
    if (windows) r.out = posix_form_of_windows_output(r.out, exe);
    return r;
}

// Matches do not overlap: "aa" occurs once in "aaa". The needle must not be empty, or the search
// would never advance.
size_t count_of(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

std::string write_sfx(const std::string& path, const Bytes& archive, const std::string& module) {
    std::ifstream in(module, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string image = ss.str();
    // Written beside it and renamed over it: a program that has just ended
    // may keep its file busy for writing a little longer (the kernel lets
    // go of a many-threaded process's image after waitpid has returned).
    std::string fresh = path + ".new";
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out << image;
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    // Closing flushes the last bytes and ends the writing before the file takes its final name, as
    // the kernel refuses to run a program that is still open for writing.
    out.close();
    chmod(fresh.c_str(), 0755);
    if (std::rename(fresh.c_str(), path.c_str()) != 0) ADD_FAILURE() << "cannot write " << path;
    return path;
}

std::string expected_banner(const std::string& own_name) {
    return "DOZADAV 2.50 - OBZ Archive Self-Extractor. " + own_name +
           " -? for help.\n"
           "Portable edition for today's hosts. Oct 31 1995\n"
           "\n";
}

// Bits from the top: 7 for the year since 1980, 4 month, 5 day, 5 hour, 6 minute, 5 for seconds
// halved. 1996-02-17 10:37:40 packs as 16, 2, 17, 10, 37, 20, giving 0x205154B4. An odd second is
// rounded down, and years before 1980 do not fit.
uint32_t dos_time(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<uint32_t>(year - 1980) << 25 | static_cast<uint32_t>(month) << 21 |
           static_cast<uint32_t>(day) << 16 | static_cast<uint32_t>(hour) << 11 |
           static_cast<uint32_t>(minute) << 5 | static_cast<uint32_t>(second / 2);
}

HeaderFields main_header(const std::string& archive_name, const std::string& comment) {
    HeaderFields f;
    f.file_type = 2;
    f.name = archive_name;
    f.comment = comment;
    f.date_time = dos_time(1996, 2, 17, 10, 37, 40);
    // In the main header this field carries the date-time a second time, not a size.
    f.compressed_size = f.date_time;
    return f;
}

// Starts from the stored entry of the plain bytes, so original_size and file_crc describe the
// unpacked data; only the method and the compressed size are then replaced.
std::pair<HeaderFields, Bytes> packed_entry(const std::string& name, const Bytes& plain, int method) {
    Bytes data = encode_method(plain.data(), plain.size(), method);
    HeaderFields f = stored_entry(name, plain);
    f.method = static_cast<uint8_t>(method);
    f.compressed_size = static_cast<uint32_t>(data.size());
    return {f, data};
}

HeaderFields stored_entry(const std::string& name, const Bytes& data) {
    HeaderFields f;
    f.name = name;
    // name_offset is where the last path component begins, after either kind of separator:
    // "DIR\A.TXT" gives 4, a bare name 0.
    size_t cut = name.find_last_of("\\/");
    f.name_offset = static_cast<uint16_t>(cut == std::string::npos ? 0 : cut + 1);
    f.date_time = dos_time(2001, 5, 6, 7, 8, 10);
    f.file_mode = 0x20;
    f.original_size = static_cast<uint32_t>(data.size());
    f.compressed_size = static_cast<uint32_t>(data.size());
    f.file_crc = crc32_of(data.data(), data.size());
    return f;
}

// Headers and data are joined as given, with no check that they agree, so a test can change a size
// or CRC beforehand to build a damaged archive.
Bytes make_archive(const HeaderFields& main, const std::vector<std::pair<HeaderFields, Bytes>>& entries) {
    Bytes out = encode_header(main);
    for (const auto& [fields, data] : entries) {
        Bytes h = encode_header(fields);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), data.begin(), data.end());
    }
    Bytes end = end_marker();
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

namespace {

struct tm time_parts(int year, int month, int day, int hour, int minute, int second) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime work out whether daylight saving time applies on that date; a fixed 0 would
    // shift summer times by an hour in zones that have it.
    tm.tm_isdst = -1;
    return tm;
}

}  // namespace

time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    struct tm tm = time_parts(year, month, day, hour, minute, second);
    return mktime(&tm);
}

time_t utc_time(int year, int month, int day, int hour, int minute, int second) {
    struct tm tm = time_parts(year, month, day, hour, minute, second);
    return timegm(&tm);
}

// Undoes dos_time and reads the result as local time: 0x205154B4 gives 1996-02-17 10:37:40. The
// year needs no mask, as it fills the topmost bits.
time_t local_time_of_dos(uint32_t dos) {
    return local_time(static_cast<int>(dos >> 25) + 1980, static_cast<int>((dos >> 21) & 15),
                      static_cast<int>((dos >> 16) & 31), static_cast<int>((dos >> 11) & 31),
                      static_cast<int>((dos >> 5) & 63), static_cast<int>(dos & 31) * 2);
}

time_t mtime_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

void set_mtime(const std::string& path, time_t t) {
    // Access and modification time are both set, with zero nanoseconds, so mtime_of gives back
    // exactly t.
    struct timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

const Bytes tiny_archive = {
    0x60, 0xEA, 0x28, 0x00, 0x1E, 0x07, 0x01, 0x00, 0x10, 0x00, 0x02, 0x00, 0xB4, 0x54,
    0x51, 0x20, 0xB4, 0x54, 0x51, 0x20, 0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0x47, 0x41, 0x4D, 0x45, 0x2E, 0x45, 0x58, 0x45,
    0x00, 0x00, 0x5C, 0xC0, 0x61, 0x50, 0x00, 0x00, 0x60, 0xEA, 0x00, 0x00};

// The standard fixes mt19937's output for a given seed, so the bytes are the same on every host.
// Each byte is the low 8 bits of one draw.
Bytes noise_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

Bytes text_corpus(size_t n, unsigned seed) {
    static const char* words[] = {"static ", "const ", "int ", "window", "_size ", "= ", "26624;\n", "return ",
                                  "(", ") ", "{\n", "}\n", "    ", "if ", "while ", "decode_symbol", "bits",
                                  "->", "[i] ", "+ 1", "// comment about the block header\n"};
    std::mt19937 rng(seed);
    Bytes b;
    b.reserve(n);
    while (b.size() < n) {
        const char* w = words[rng() % std::size(words)];
        b.insert(b.end(), w, w + std::strlen(w));
        // About one word in fifty is followed by a stray letter, which breaks up the repetition.
        // Every draw moves the generator on, so adding, dropping or reordering one changes the
        // corpus for all seeds.
        if (rng() % 50 == 0) b.push_back(static_cast<uint8_t>('a' + rng() % 26));
    }
    // The last word may run past n; the excess is cut off.
    b.resize(n);
    return b;
}

const std::string bs5 = "\b\b\b\b\b";
// Five blanks and the way back over them, then 0% in the same five columns. It is built from bs5,
// which therefore has to be defined above it.
const std::string zero_field = "     " + bs5 + "   0%" + bs5;

// The number is padded to four columns, so 7 gives "   7%" and 100 gives " 100%": five characters
// each for values from 0 to 100, matching the five backspaces.
std::string percent_field(int percent) {
    char text[8];
    std::snprintf(text, sizeof text, "%4d%%", percent);
    return text + bs5;
}
