// obzpack: makes OBZ archives and self-extractors.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pack/multivolume.h"
#include "pack/packer.h"
#include "pack/restub.h"
#include "tools/obzpack_inspect.h"

namespace {

// Exit codes, as --help lists them.
enum ExitCode {
    exit_ok = 0,
    exit_skipped = 1,     // the archive is complete, but some inputs were left out or changed
    exit_usage = 2,       // bad command line
    exit_input = 3,       // an input or a list of inputs cannot be found or read
    exit_output = 4,      // the output cannot be written
    exit_interrupted = 5  // stopped by a signal
};

const char usage[] =
    "Usage: obzpack [options] OUTPUT INPUT...\n"
    "       obzpack -l|--list FILE [-- MODULE-SWITCHES]\n"
    "       obzpack --test FILE [-- MODULE-SWITCHES]     (obzpack -t FILE alone too)\n"
    "       obzpack --restub [--stub FILE | --target T | --no-stub] FILE [OUTPUT]\n"
    "Packs files, directories (recursively) and symbolic links into OUTPUT: a\n"
    "self-extractor (the dozadav module followed by the archive) or, with\n"
    "--no-stub, a plain OBZ archive. Names are stored as given, relative, with\n"
    "'\\' separators.\n"
    "\n"
    "Options:\n"
    "  -m, --method N         0 stored, 1 best compression (default), 2 normal,\n"
    "                         3 fastest; an entry that would grow is stored\n"
    "  -g, --password[=PW]    scramble every entry with PW (extract with -gPW);\n"
    "                         -g alone asks for it on the terminal, without echo.\n"
    "                         This is the format's garble step: it keeps casual\n"
    "                         eyes out, it is not encryption\n"
    "  -t, --text PATTERN     store files matching PATTERN (e.g. *.txt) as text\n"
    "                         entries: CR LF becomes LF, and extraction writes\n"
    "                         CR LF; repeatable\n"
    "  -x, --exclude PATTERN  leave out files and directories whose name or\n"
    "                         stored path matches PATTERN; repeatable\n"
    "  -@, --files-from FILE  also pack the inputs listed in FILE, one a line\n"
    "                         (- for standard input)\n"
    "  -L, --follow           store what symbolic links point to, not the links\n"
    "  -c, --comment TEXT     archive comment, a line break added at its end (a\n"
    "                         first line \"))SWITCHES\" is the module's built-in\n"
    "                         switch line)\n"
    "      --comment-file F   archive comment from file F\n"
    "      --switches LINE    the built-in switch line: the switches the module\n"
    "                         applies when it is started without arguments\n"
    "                         (default: -zc, directories are made without\n"
    "                         asking; e.g. --switches=-y for a silent installer)\n"
    "      --no-switches      no built-in switch line: started without\n"
    "                         arguments, the module asks every question\n"
    "  -C, --directory DIR    take the inputs relative to DIR\n"
    "  -u, --dos-names        store names upper-cased, as a DOS packer does;\n"
    "                         without it names are stored, and extracted, as given\n"
    "  -v, --volume-size SIZE split into volumes of at most SIZE bytes (suffix k\n"
    "                         or m); later volumes are named after OUTPUT with\n"
    "                         its last two characters replaced by 01, 02, ...\n"
    "  -j, --jobs N           encode on N threads (default: one per processor);\n"
    "                         the output is the same for every N\n"
    "      --mtime TIME       date the archive and every entry TIME: seconds\n"
    "                         since 1970 (or @seconds) or YYYY-MM-DD[THH:MM:SS]\n"
    "                         in UTC. Without it SOURCE_DATE_EPOCH, when set,\n"
    "                         dates the archive, and no entry is dated later\n"
    "      --no-stub          write a plain archive without the module\n"
    "      --stub FILE        the module to put in front (default: dozadav\n"
    "                         beside obzpack)\n"
    "      --target windows   a Windows self-extractor: the module dozadav.exe\n"
    "                         (beside obzpack, installed in ../share/dozadav/,\n"
    "                         in windows/ as a build folder holds it, or\n"
    "                         --stub), DOS upper-case names as with -u, what\n"
    "                         links point to as with -L (a warning for each\n"
    "                         link), names Windows cannot make left out, and\n"
    "                         \".EXE\" added to an OUTPUT without an extension\n"
    "      --target native    a self-extractor for the host obzpack runs on\n"
    "                         (the default)\n"
    "      --target linux-arm64, --target linux-x86_64\n"
    "                         a self-extractor for Linux on that machine: the\n"
    "                         module built with obzpack when that is its own,\n"
    "                         else dozadav-linux-arm64 (or -x86_64) beside\n"
    "                         obzpack, or dozadav in ../arm64/ (../release/)\n"
    "                         of a preset build tree, or --stub; the module\n"
    "                         must be an executable for that machine\n"
    "      --name NAME        the archive name stored in the main header\n"
    "                         (default: OUTPUT's)\n"
    "      --run PROGRAM      the startup program: one of the packed files (its\n"
    "                         stored name, / or \\ between directories), which\n"
    "                         the module runs from the target directory after an\n"
    "                         x or e that extracted everything without an error\n"
    "                         (not with -k, -w or names selected); its exit code\n"
    "                         is then the module's\n"
    "      --run-arg ARG      an argument of the startup program; repeatable\n"
    "      --no-volume-check  leave out each volume's length and CRC-32, which\n"
    "                         the module otherwise checks before it writes\n"
    "                         anything from that volume\n"
    "  -q, --quiet            no progress display and no summary line\n"
    "  -h, --help             this text\n"
    "  -V, --version          the version\n"
    "\n"
    "Symbolic links are stored as links (their target as the entry's data);\n"
    "FIFOs, sockets, devices, unreadable files and files over 4 GiB are left\n"
    "out with a warning, as is OUTPUT itself, and so are names the module\n"
    "could not give back: with '\\' or a control character, beginning like\n"
    "a drive (a:b), and names that another one's is once upper-cased (-u).\n"
    "Names are stored as UTF-8, and the archive says so. A file is packed at\n"
    "the size it had when the walk came to it; one that grows or shrinks\n"
    "while read is reported. OUTPUT and the volumes are written under\n"
    "temporary names and take their places only when the whole run has\n"
    "succeeded.\n"
    "\n"
    "-l lists FILE (a plain archive or any self-extractor, a DOS one too) with\n"
    "the module's verbose listing, startup program included; --test tests it as\n"
    "the module's -t does; neither runs anything from FILE, and the exit code is\n"
    "the module's. --restub puts another module in front of FILE's archive (by\n"
    "default the native one; OUTPUT defaults to FILE, replaced when complete):\n"
    "the archive and its later volumes stay byte for byte as they are.\n"
    "\n"
    "Exit codes:\n"
    "  0  every input packed\n"
    "  1  the archive was written, but some inputs were left out, or changed\n"
    "     while they were read (see the warnings)\n"
    "  2  bad command line (also: an input named like a volume to be written);\n"
    "     nothing written\n"
    "  3  an input, or a list of inputs, cannot be found or read; nothing written\n"
    "  4  the output cannot be written; nothing left behind\n"
    "  5  stopped by a signal; nothing left behind\n";

// A message as it may go to a terminal: a control character that a file
// name brought in shows as '?'.
std::string printable(std::string message) {
    for (char& c : message)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return message;
}

[[noreturn]] void fail(int code, const std::string& message) {
    std::fprintf(stderr, "obzpack: %s\n", printable(message).c_str());
    std::exit(code);
}

[[noreturn]] void usage_error(const std::string& message) {
    fail(exit_usage, message + " (see obzpack --help)");
}

int64_t parse_size(const char* text) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || v <= 0 || errno) usage_error(std::string("bad volume size '") + text + "'");
    if (*end == 'k' || *end == 'K') v *= 1024, ++end;
    else if (*end == 'm' || *end == 'M') v *= 1024 * 1024, ++end;
    if (*end) usage_error(std::string("bad volume size '") + text + "'");
    return v;
}

// Seconds since 1970, "@seconds", or a UTC date YYYY-MM-DD[THH:MM[:SS]]
// (a space may stand for the T); -1 when it is none of them.
int64_t parse_time(const std::string& text) {
    std::string t = !text.empty() && text[0] == '@' ? text.substr(1) : text;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (end != t.c_str() && !*end && !errno && v >= 0) return v;
    struct tm tm {};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &consumed) != 3) return -1;
    const char* rest = text.c_str() + consumed;
    if (*rest == 'T' || *rest == ' ') {
        int more = 0;
        if (std::sscanf(rest + 1, "%d:%d%n", &tm.tm_hour, &tm.tm_min, &more) != 2) return -1;
        rest += 1 + more;
        if (*rest == ':') {
            if (std::sscanf(rest + 1, "%d%n", &tm.tm_sec, &more) != 1) return -1;
            rest += 1 + more;
        }
    }
    if (*rest || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 60)
        return -1;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
#ifdef _WIN32
    int64_t seconds = _mkgmtime(&tm);  // the same UTC conversion there
#else
    int64_t seconds = timegm(&tm);
#endif
    return seconds < 0 ? -1 : seconds;
}

// The machines a self-extractor is made for.
enum class Target { native, windows, linux_x86_64, linux_arm64 };

// The module beside obzpack: for the own host the one built with it, for
// Windows dozadav.exe. An installed obzpack finds the Windows module in
// ../share/dozadav/, and a build folder has it in windows/ (the Windows
// module's own build, made as a step of it): those are taken when none
// stands beside obzpack. For Linux on a machine that is not obzpack's own,
// dozadav-linux-MACHINE beside obzpack, else the preset tree's
// build/arm64/dozadav (build/release/dozadav for x86_64).
std::string default_stub(const char* argv0, Target target) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) self = fs::path(argv0);
    fs::path dir = self.parent_path();
#ifdef _WIN32
    const bool host_is_windows = true;
#else
    const bool host_is_windows = false;
#endif
#if defined(__aarch64__) && !defined(_WIN32)
    const Target host_linux = Target::linux_arm64;
#elif defined(__x86_64__) && !defined(_WIN32)
    const Target host_linux = Target::linux_x86_64;
#else
    const Target host_linux = Target::native;
#endif
    if (target == Target::native || target == host_linux)
        return (dir / (host_is_windows ? "dozadav.exe" : "dozadav")).string();
    std::vector<fs::path> candidates;
    if (target == Target::windows) {
        // Beside obzpack; where cmake --install and the Debian package put
        // it (PREFIX/share/dozadav/ for PREFIX/bin/obzpack); in a build
        // folder.
        candidates = {dir / "dozadav.exe", dir.parent_path() / "share" / "dozadav" / "dozadav.exe",
                      dir / "windows" / "dozadav.exe"};
    } else {
        bool arm64 = target == Target::linux_arm64;
        candidates = {dir / (arm64 ? "dozadav-linux-arm64" : "dozadav-linux-x86_64"),
                      dir.parent_path() / (arm64 ? "arm64" : "release") / "dozadav"};
    }
    for (const fs::path& candidate : candidates)
        if (fs::exists(candidate, ec)) return candidate.string();
    return candidates.front().string();
}

// A module for Linux must be an ELF executable for the target's machine
// (e_machine: 62 x86-64, 183 AArch64): a self-extractor with a module for
// another machine would not start where it is taken. A missing module is
// left to the packer, which says it cannot read it.
void check_stub_machine(const std::string& stub, Target target) {
    if (target != Target::linux_arm64 && target != Target::linux_x86_64) return;
    std::ifstream in(stub, std::ios::binary);
    if (!in) return;
    unsigned char head[20] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    unsigned machine = head[18] | head[19] << 8;  // little-endian ELF
    bool elf64 = in.gcount() == sizeof head && std::memcmp(head, "\x7f" "ELF", 4) == 0 && head[4] == 2 && head[5] == 1;
    unsigned wanted = target == Target::linux_arm64 ? 183 : 62;
    if (!elf64 || machine != wanted)
        fail(exit_input, "the module '" + stub + "' is not a Linux executable for " +
                             (target == Target::linux_arm64 ? "arm64" : "x86_64"));
}

// OUTPUT with ".EXE" added when its file name has no extension.
std::string with_exe_extension(const std::string& output) {
    if (std::filesystem::path(output).has_extension()) return output;
    return output + ".EXE";
}

// The switch line written when none is asked for: started without
// arguments, the module makes the directories of the archive without
// asking; "Continue extraction?" and the overwrite questions stay.
const char default_switch_line[] = "-zc";

// The comment with the built-in switch line "))LINE" as its first line,
// unless the comment brings a switch line of its own.
std::string with_switch_line(const std::string& comment, const std::string& line) {
    if (comment.rfind("))", 0) == 0) return comment;
    return "))" + line + "\n" + comment;
}

// The inputs listed in a file (or standard input), one a line.
void read_input_list(const std::string& path, std::vector<std::string>& inputs) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (path != "-") {
        file.open(path);
        if (!file) fail(exit_input, "cannot open '" + path + "': " + std::strerror(errno));
        in = &file;
    }
    std::string line;
    while (std::getline(*in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) inputs.push_back(line);
    }
    if (in->bad()) fail(exit_input, "cannot read '" + path + "': " + std::strerror(errno));
}

// Asks for the password on the terminal with its echo off.
#ifdef _WIN32
// The console's own input, read as a line with echo off.
std::string ask_password() {
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             0, nullptr);
    DWORD mode = 0;
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode))
        fail(exit_usage, "-g without a password needs a console to ask for it");
    // Echo goes off before the prompt shows, so that nothing typed after
    // the prompt can be echoed.
    SetConsoleMode(in, (mode | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    const char prompt[] = "Password: ";
    DWORD n = 0;
    WriteConsoleA(out, prompt, sizeof prompt - 1, &n, nullptr);
    std::string password;
    char buffer[256];
    while (ReadConsoleA(in, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        password.append(buffer, n);
        if (password.back() == '\n') break;
    }
    SetConsoleMode(in, mode);
    WriteConsoleA(out, "\r\n", 2, &n, nullptr);
    CloseHandle(in);
    CloseHandle(out);
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
    return password;
}
#else
std::string ask_password() {
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) fail(exit_usage, "-g without a password needs a terminal to ask for it");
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
    if (::write(fd, prompt, sizeof prompt - 1) < 0) fail(exit_usage, "cannot ask for the password");
    std::string password;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') password += c;
    if (restore) ::tcsetattr(fd, TCSANOW, &saved);
    ::close(fd);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}
#endif

void on_signal(int sig) {
    remove_unfinished_outputs();
    static const char note[] = "\nobzpack: stopped; nothing left behind\n";
    (void)!::write(2, note, sizeof note - 1);
    (void)sig;
    ::_exit(exit_interrupted);
}

enum LongOnly {
    opt_comment_file = 256,
    opt_no_stub,
    opt_stub,
    opt_name,
    opt_mtime,
    opt_target,
    opt_switches,
    opt_no_switches,
    opt_run,
    opt_run_arg,
    opt_no_volume_check,
    opt_test,
    opt_restub
};

const option long_options[] = {
    {"method", required_argument, nullptr, 'm'},
    {"password", optional_argument, nullptr, 'g'},
    {"text", required_argument, nullptr, 't'},
    {"exclude", required_argument, nullptr, 'x'},
    {"files-from", required_argument, nullptr, '@'},
    {"follow", no_argument, nullptr, 'L'},
    {"comment", required_argument, nullptr, 'c'},
    {"comment-file", required_argument, nullptr, opt_comment_file},
    {"directory", required_argument, nullptr, 'C'},
    {"dos-names", no_argument, nullptr, 'u'},
    {"volume-size", required_argument, nullptr, 'v'},
    {"jobs", required_argument, nullptr, 'j'},
    {"mtime", required_argument, nullptr, opt_mtime},
    {"no-stub", no_argument, nullptr, opt_no_stub},
    {"stub", required_argument, nullptr, opt_stub},
    {"name", required_argument, nullptr, opt_name},
    {"target", required_argument, nullptr, opt_target},
    {"switches", required_argument, nullptr, opt_switches},
    {"no-switches", no_argument, nullptr, opt_no_switches},
    {"run", required_argument, nullptr, opt_run},
    {"run-arg", required_argument, nullptr, opt_run_arg},
    {"no-volume-check", no_argument, nullptr, opt_no_volume_check},
    {"list", no_argument, nullptr, 'l'},
    {"test", no_argument, nullptr, opt_test},
    {"restub", no_argument, nullptr, opt_restub},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _fmode = _O_BINARY;  // inputs and outputs are bytes, never text
#endif
    PackOptions options;
    options.progress = true;
    options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    bool quiet = false, ask = false;
    Target target = Target::native;
    bool switch_line_wanted = true;
    std::string switch_line = default_switch_line;
    InspectMode inspect = InspectMode::none;
    std::vector<std::string> listed;
    opterr = 0;
    // "obzpack -t FILE" alone tests FILE (-t with a pattern needs more).
    if (argc == 3 && std::strcmp(argv[1], "-t") == 0) inspect_with_module(argv[2], "-t", {"-y"});
    int c;
    while ((c = getopt_long(argc, argv, ":m:g::t:x:@:Lc:C:uv:j:lqhV", long_options, nullptr)) != -1) {
        switch (c) {
        case 'm':
            if (std::strlen(optarg) != 1 || optarg[0] < '0' || optarg[0] > '3')
                usage_error("the method must be 0, 1, 2 or 3");
            options.method = optarg[0] - '0';
            break;
        case 'g':
            if (optarg) {
                options.password = optarg;
                if (options.password.empty()) usage_error("the password must not be empty");
            } else {
                ask = true;
            }
            break;
        case 't': options.tree.text_patterns.push_back(optarg); break;
        case 'x': options.tree.exclude_patterns.push_back(optarg); break;
        case '@': read_input_list(optarg, listed); break;
        case 'L': options.tree.follow_links = true; break;
        case 'c':
            // The comment is shown as stored: end it with a line break so
            // that what follows starts on a line of its own.
            options.comment = optarg;
            if (!options.comment.empty() && options.comment.back() != '\n') options.comment += '\n';
            break;
        case opt_comment_file: {
            std::ifstream in(optarg, std::ios::binary);
            if (!in) fail(exit_input, std::string("cannot open '") + optarg + "': " + std::strerror(errno));
            std::stringstream ss;
            ss << in.rdbuf();
            options.comment = ss.str();
            break;
        }
        case 'C': options.tree.base_dir = optarg; break;
        case 'u': options.tree.dos_names = true; break;
        case 'v': options.volume_size = parse_size(optarg); break;
        case 'j': {
            char* end = nullptr;
            long n = std::strtol(optarg, &end, 10);
            if (end == optarg || *end || n < 1 || n > 1024) usage_error("-j needs a number of threads from 1 to 1024");
            options.threads = static_cast<int>(n);
            break;
        }
        case opt_mtime:
            options.archive_time = parse_time(optarg);
            if (options.archive_time < 0) usage_error(std::string("bad time '") + optarg + "'");
            options.fixed_entry_time = true;
            break;
        case opt_no_stub: options.no_stub = true; break;
        case opt_stub: options.stub = optarg; break;
        case opt_name: options.archive_name = optarg; break;
        case opt_target:
            if (std::strcmp(optarg, "windows") == 0) target = Target::windows;
            else if (std::strcmp(optarg, "native") == 0) target = Target::native;
            else if (std::strcmp(optarg, "linux-arm64") == 0) target = Target::linux_arm64;
            else if (std::strcmp(optarg, "linux-x86_64") == 0) target = Target::linux_x86_64;
            else usage_error("the target must be windows, linux-arm64, linux-x86_64 or native");
            break;
        case opt_switches:
            switch_line = optarg;
            switch_line_wanted = true;
            break;
        case opt_no_switches: switch_line_wanted = false; break;
        case opt_run: options.startup_program = optarg; break;
        case opt_run_arg: options.startup_arguments.push_back(optarg); break;
        case opt_no_volume_check: options.volume_check = false; break;
        case 'l': inspect = InspectMode::list; break;
        case opt_test: inspect = InspectMode::test; break;
        case opt_restub: inspect = InspectMode::restub; break;
        case 'q': quiet = true; break;
        case 'h': std::fputs(usage, stdout); return exit_ok;
        case 'V': std::printf("obzpack %s\n", OBZPACK_VERSION); return exit_ok;
        case ':': usage_error(std::string("option ") + argv[optind - 1] + " needs a value");
        default:
            usage_error(optopt ? std::string("unknown option -") + static_cast<char>(optopt)
                               : std::string("unknown option ") + argv[optind - 1]);
        }
    }
    if (!options.startup_arguments.empty() && options.startup_program.empty())
        usage_error("--run-arg needs --run");
    if (inspect != InspectMode::none) {
        if (optind >= argc) usage_error("no FILE given");
        const std::string file = argv[optind++];
        if (inspect == InspectMode::restub) {
            if (optind + 1 < argc) usage_error("--restub takes FILE and at most one OUTPUT");
            std::string output = optind < argc ? argv[optind] : file;
            if (options.no_stub) options.stub.clear();
            else if (options.stub.empty()) options.stub = default_stub(argv[0], target);
            std::string error = restub_file(file, options.stub, output);
            if (!error.empty()) fail(error.rfind("cannot write", 0) == 0 ? exit_output : exit_input, error);
            if (!quiet)
                std::printf("obzpack: %s now starts with %s\n", output.c_str(),
                            options.stub.empty() ? "its archive" : ("'" + options.stub + "'").c_str());
            return exit_ok;
        }
        if (ask) options.password = ask_password();
        // Every volume of a set is taken without a question: nothing is
        // written.
        std::vector<std::string> module_args{"-y"};
        if (!options.password.empty()) module_args.push_back("-g" + options.password);
        module_args.insert(module_args.end(), argv + optind, argv + argc);
        inspect_with_module(file, inspect == InspectMode::list ? "-v" : "-t", module_args);
    }
    if (optind >= argc) usage_error("no OUTPUT given");
    options.output = argv[optind++];
    if (target == Target::windows) {
        // What a Windows self-extractor can make: upper-case names, no
        // device names or names Windows alters, no links (a Windows user
        // usually may not make them), so the files links point to.
        options.tree.dos_names = true;
        options.tree.windows_names = true;
        options.tree.follow_links = true;
        options.tree.announce_followed_links = true;
        if (!options.no_stub) options.output = with_exe_extension(options.output);
    }
    options.inputs.assign(argv + optind, argv + argc);
    options.inputs.insert(options.inputs.end(), listed.begin(), listed.end());
    if (options.inputs.empty()) usage_error("nothing to pack: no INPUT given");
    // The module takes at most 80 characters of the line, up to its line end.
    if (switch_line.size() > 80 || switch_line.find_first_of("\r\n") != std::string::npos)
        usage_error("the switch line must be one line of at most 80 characters");
    if (switch_line_wanted) options.comment = with_switch_line(options.comment, switch_line);
    if (options.comment.size() > 2047) usage_error("the comment is longer than 2047 characters");
    if (options.archive_time < 0) {
        if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
            options.archive_time = parse_time(epoch);
            if (options.archive_time < 0 || epoch[0] == '@' || std::strchr(epoch, '-'))
                usage_error(std::string("SOURCE_DATE_EPOCH is not a number of seconds: '") + epoch + "'");
        }
    }
    if (ask) {
        options.password = ask_password();
        if (options.password.empty()) usage_error("the password must not be empty");
    }
    if (options.stub.empty()) options.stub = default_stub(argv[0], target);
    if (!options.no_stub) check_stub_machine(options.stub, target);
    options.progress = !quiet;
    options.warn = [](const std::string& message) {
        std::fprintf(stderr, "obzpack: warning: %s\n", printable(message).c_str());
    };

    // A write past the file-size limit fails with its reason instead of
    // ending the run, so that the unfinished output is removed.
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
#ifndef _WIN32
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGHUP, on_signal);
#endif
    auto started = std::chrono::steady_clock::now();
    PackResult result = pack_archive(options);
    if (!result.error.empty())
        fail(result.usage_error ? exit_usage : result.output_failed ? exit_output : exit_input, result.error);
    if (!quiet) {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        double ratio = result.bytes_in ? 100.0 * static_cast<double>(result.bytes_out) / static_cast<double>(result.bytes_in) : 0;
        std::printf("obzpack: %llu files, %llu bytes in, %llu bytes out (%.1f%%), %.2f s\n",
                    static_cast<unsigned long long>(result.files), static_cast<unsigned long long>(result.bytes_in),
                    static_cast<unsigned long long>(result.bytes_out), ratio, seconds);
    }
    if (result.skipped > 0) std::fprintf(stderr, "obzpack: %d input(s) left out\n", result.skipped);
    if (result.changed > 0) std::fprintf(stderr, "obzpack: %d input(s) changed as we read them\n", result.changed);
    if (result.skipped > 0 || result.changed > 0) return exit_skipped;
    return exit_ok;
}
