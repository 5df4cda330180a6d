// obzpack: makes OBZ archives and self-extractors.
#include <getopt.h>

#include <chrono>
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
#include "pack/os.h"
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

// What ends a run before its end: the exit code and the message. A step
// throws it; main prints the message and returns the code.
struct Stop {
    int code;
    std::string message;
};

[[noreturn]] void fail(int code, const std::string& message) { throw Stop{code, message}; }

// For anything wrong with the command line or the environment: always exit code 2, with the
// pointer to --help added to the message.
[[noreturn]] void usage_error(const std::string& message) {
    fail(exit_usage, message + " (see obzpack --help)");
}

// Reads a decimal number with at most one suffix letter, k for 1024 and m for 1024 * 1024: "10k"
// gives 10240, "1m" gives 1048576. Zero, negative numbers and text without digits end the run as
// usage errors.
int64_t parse_size(const char* text) {
    char* end = nullptr;
    // strtoll sets errno only on a range error and never clears it, so an older value would make a
    // good number look bad.
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || v <= 0 || errno) usage_error(std::string("bad volume size '") + text + "'");
    if (*end == 'k' || *end == 'K') v *= 1024, ++end;
    else if (*end == 'm' || *end == 'M') v *= 1024 * 1024, ++end;
    // Whatever follows the suffix is refused, so "10kb" fails on its b.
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
    int64_t seconds = pack_os::utc_seconds_of(&tm);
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
    fs::path self = pack_os::executable_path();
    if (self.empty()) self = fs::path(argv0);
    fs::path dir = self.parent_path();
    const bool host_is_windows = pack_os::is_windows;
#if defined(__aarch64__)
    const Target host_machine = Target::linux_arm64;
#elif defined(__x86_64__)
    const Target host_machine = Target::linux_x86_64;
#else
    const Target host_machine = Target::native;
#endif
    const Target host_linux = host_is_windows ? Target::native : host_machine;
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
    // Only the last path component counts: "out.d/SETUP" becomes "out.d/SETUP.EXE", while
    // "setup.sfx" stays as it is.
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
std::string ask_password() {
    std::string password, error;
    if (!pack_os::ask_password(&password, &error)) fail(exit_usage, error);
    return password;
}

void on_signal(int sig) {
    remove_unfinished_outputs();
    static const char note[] = "\nobzpack: stopped; nothing left behind\n";
    pack_os::write_error_now(note, sizeof note - 1);
    (void)sig;
    pack_os::end_now(exit_interrupted);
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

// What the command line asks for.
struct Command {
    PackOptions options;
    bool quiet = false;
    bool ask = false;  // -g alone: the password is asked for
    Target target = Target::native;
    bool switch_line_wanted = true;
    std::string switch_line = default_switch_line;
    InspectMode inspect = InspectMode::none;
    std::vector<std::string> listed;  // inputs from -@ lists
};

Target parse_target(const char* name) {
    if (std::strcmp(name, "windows") == 0) return Target::windows;
    if (std::strcmp(name, "native") == 0) return Target::native;
    if (std::strcmp(name, "linux-arm64") == 0) return Target::linux_arm64;
    if (std::strcmp(name, "linux-x86_64") == 0) return Target::linux_x86_64;
    usage_error("the target must be windows, linux-arm64, linux-x86_64 or native");
}

int parse_jobs(const char* text) {
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (end == text || *end || n < 1 || n > 1024) usage_error("-j needs a number of threads from 1 to 1024");
    return static_cast<int>(n);
}

std::string read_comment_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(exit_input, std::string("cannot open '") + path + "': " + std::strerror(errno));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The options that say what is packed and how; false for any other.
bool apply_pack_option(int c, const char* value, Command& command) {
    PackOptions& options = command.options;
    switch (c) {
    case 'm':
        if (std::strlen(value) != 1 || value[0] < '0' || value[0] > '3') usage_error("the method must be 0, 1, 2 or 3");
        options.method = value[0] - '0';
        return true;
    case 'g':
        if (!value) {
            command.ask = true;
            return true;
        }
        options.password = value;
        if (options.password.empty()) usage_error("the password must not be empty");
        return true;
    case 't': options.tree.text_patterns.push_back(value); return true;
    case 'x': options.tree.exclude_patterns.push_back(value); return true;
    case '@': read_input_list(value, command.listed); return true;
    case 'L': options.tree.follow_links = true; return true;
    case 'c':
        // The comment is shown as stored: end it with a line break so
        // that what follows starts on a line of its own.
        options.comment = value;
        if (!options.comment.empty() && options.comment.back() != '\n') options.comment += '\n';
        return true;
    case opt_comment_file: options.comment = read_comment_file(value); return true;
    case 'C': options.tree.base_dir = value; return true;
    case 'u': options.tree.dos_names = true; return true;
    case 'v': options.volume_size = parse_size(value); return true;
    case 'j': options.threads = parse_jobs(value); return true;
    case opt_mtime:
        options.archive_time = parse_time(value);
        if (options.archive_time < 0) usage_error(std::string("bad time '") + value + "'");
        options.fixed_entry_time = true;
        return true;
    default: return false;
    }
}

// The options that say what is written and what the run does; false for
// any other.
bool apply_output_option(int c, const char* value, Command& command) {
    PackOptions& options = command.options;
    switch (c) {
    case opt_no_stub: options.no_stub = true; return true;
    case opt_stub: options.stub = value; return true;
    case opt_name: options.archive_name = value; return true;
    case opt_target: command.target = parse_target(value); return true;
    case opt_switches:
        command.switch_line = value;
        command.switch_line_wanted = true;
        return true;
    case opt_no_switches: command.switch_line_wanted = false; return true;
    case opt_run: options.startup_program = value; return true;
    case opt_run_arg: options.startup_arguments.push_back(value); return true;
    case opt_no_volume_check: options.volume_check = false; return true;
    case 'l': command.inspect = InspectMode::list; return true;
    case opt_test: command.inspect = InspectMode::test; return true;
    case opt_restub: command.inspect = InspectMode::restub; return true;
    case 'q': command.quiet = true; return true;
    default: return false;
    }
}

// Reads the options into command; false when one of them (--help,
// --version) has done all there was to do.
bool parse_options(int argc, char** argv, Command& command) {
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":m:g::t:x:@:Lc:C:uv:j:lqhV", long_options, nullptr)) != -1) {
        if (apply_pack_option(c, optarg, command) || apply_output_option(c, optarg, command)) continue;
        switch (c) {
        case 'h': std::fputs(usage, stdout); return false;
        case 'V': std::printf("obzpack %s\n", OBZPACK_VERSION); return false;
        case ':': usage_error(std::string("option ") + argv[optind - 1] + " needs a value");
        default:
            usage_error(optopt ? std::string("unknown option -") + static_cast<char>(optopt)
                               : std::string("unknown option ") + argv[optind - 1]);
        }
    }
    if (!command.options.startup_arguments.empty() && command.options.startup_program.empty())
        usage_error("--run-arg needs --run");
    return true;
}

// --restub FILE [OUTPUT].
int restub(Command& command, const std::string& file, int argc, char** argv) {
    PackOptions& options = command.options;
    if (optind + 1 < argc) usage_error("--restub takes FILE and at most one OUTPUT");
    std::string output = optind < argc ? argv[optind] : file;
    if (options.no_stub) options.stub.clear();
    else if (options.stub.empty()) options.stub = default_stub(argv[0], command.target);
    std::string error = restub_file(file, options.stub, output);
    if (!error.empty()) fail(error.rfind("cannot write", 0) == 0 ? exit_output : exit_input, error);
    if (!command.quiet)
        std::printf("obzpack: %s now starts with %s\n", output.c_str(),
                    options.stub.empty() ? "its archive" : ("'" + options.stub + "'").c_str());
    return exit_ok;
}

// -l, --test and --restub on the FILE that follows the options. A list or
// a test is the module's run, which ends the process as the module does.
int inspect(Command& command, int argc, char** argv) {
    if (optind >= argc) usage_error("no FILE given");
    const std::string file = argv[optind++];
    if (command.inspect == InspectMode::restub) return restub(command, file, argc, argv);
    if (command.ask) command.options.password = ask_password();
    // Every volume of a set is taken without a question: nothing is
    // written.
    std::vector<std::string> module_args{"-y"};
    if (!command.options.password.empty()) module_args.push_back("-g" + command.options.password);
    module_args.insert(module_args.end(), argv + optind, argv + argc);
    inspect_with_module(file, command.inspect == InspectMode::list ? "-v" : "-t", module_args);
}

// OUTPUT and the inputs, and what a Windows self-extractor can hold.
void take_output_and_inputs(Command& command, int argc, char** argv) {
    PackOptions& options = command.options;
    if (optind >= argc) usage_error("no OUTPUT given");
    options.output = argv[optind++];
    if (command.target == Target::windows) {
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
    options.inputs.insert(options.inputs.end(), command.listed.begin(), command.listed.end());
    if (options.inputs.empty()) usage_error("nothing to pack: no INPUT given");
}

// The comment with its switch line, the archive's date, the password and
// the module: what the command line leaves to be settled.
void settle_pack_options(Command& command, const char* argv0) {
    PackOptions& options = command.options;
    // The module takes at most 80 characters of the line, up to its line end.
    if (command.switch_line.size() > 80 || command.switch_line.find_first_of("\r\n") != std::string::npos)
        usage_error("the switch line must be one line of at most 80 characters");
    if (command.switch_line_wanted) options.comment = with_switch_line(options.comment, command.switch_line);
    if (options.comment.size() > 2047) usage_error("the comment is longer than 2047 characters");
    if (options.archive_time < 0) {
        if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
            options.archive_time = parse_time(epoch);
            if (options.archive_time < 0 || epoch[0] == '@' || std::strchr(epoch, '-'))
                usage_error(std::string("SOURCE_DATE_EPOCH is not a number of seconds: '") + epoch + "'");
        }
    }
    if (command.ask) {
        options.password = ask_password();
        if (options.password.empty()) usage_error("the password must not be empty");
    }
    if (options.stub.empty()) options.stub = default_stub(argv0, command.target);
    if (!options.no_stub) check_stub_machine(options.stub, command.target);
    options.progress = !command.quiet;
    options.warn = [](const std::string& message) {
        std::fprintf(stderr, "obzpack: warning: %s\n", printable(message).c_str());
    };
}

// Packs, says what was done, and gives the exit code.
int pack(const Command& command) {
    // A signal removes the unfinished outputs.
    pack_os::catch_stop_signals(on_signal);
    auto started = std::chrono::steady_clock::now();
    PackResult result = pack_archive(command.options);
    if (!result.error.empty())
        fail(result.usage_error ? exit_usage : result.output_failed ? exit_output : exit_input, result.error);
    if (!command.quiet) {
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

int run(int argc, char** argv) {
    // "obzpack -t FILE" alone tests FILE (-t with a pattern needs more).
    if (argc == 3 && std::strcmp(argv[1], "-t") == 0) inspect_with_module(argv[2], "-t", {"-y"});
    Command command;
    command.options.progress = true;
    command.options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (!parse_options(argc, argv, command)) return exit_ok;
    if (command.inspect != InspectMode::none) return inspect(command, argc, argv);
    take_output_and_inputs(command, argc, argv);
    settle_pack_options(command, argv[0]);
    return pack(command);
}

}  // namespace

int main(int argc, char** argv) {
    pack_os::set_binary_files();
    try {
        return run(argc, argv);
    } catch (const Stop& stop) {
        std::fprintf(stderr, "obzpack: %s\n", printable(stop.message).c_str());
        return stop.code;
    }
}
