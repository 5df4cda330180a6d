// obzpack: makes OBZ archives and self-extractors.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pack/packer.h"

namespace {

const char usage[] =
    "Usage: obzpack [options] OUTPUT INPUT...\n"
    "Packs files and directories (recursively) into OUTPUT: a self-extractor\n"
    "(the dozadav module followed by the archive) or, with --no-stub, a plain\n"
    "OBZ archive. Names are stored as given, relative, with '\\' separators.\n"
    "\n"
    "Options:\n"
    "  -m N               method: 0 stored, 1 best compression (default),\n"
    "                     2 normal, 3 fastest; an entry that would grow is stored\n"
    "  -g PASSWORD        scramble every entry with PASSWORD (extract with -gPASSWORD)\n"
    "  -t PATTERN         store files matching PATTERN (e.g. *.txt) as text entries:\n"
    "                     CR LF becomes LF, and extraction writes CR LF; repeatable\n"
    "  -c TEXT            archive comment, a line break added at its end (a first\n"
    "                     line \"))SWITCHES\" is the module's built-in switch line)\n"
    "  --comment-file F   archive comment from file F\n"
    "  -C DIR             take the inputs relative to DIR\n"
    "  -u, --dos-names    store names upper-cased, as a DOS packer does; without\n"
    "                     it names are stored, and extracted, as given\n"
    "  -v SIZE            split into volumes of at most SIZE bytes (suffix k or m);\n"
    "                     later volumes are named after OUTPUT with its last two\n"
    "                     characters replaced by 01, 02, ...\n"
    "  --volume-size SIZE the same as -v\n"
    "  --no-stub          write a plain archive without the module\n"
    "  --stub FILE        the module to put in front (default: dozadav beside obzpack)\n"
    "  --target windows   a Windows self-extractor: the module dozadav.exe (beside\n"
    "                     obzpack, or in ../windows/ of a preset build tree, or\n"
    "                     --stub), DOS upper-case names as with -u, and \".EXE\"\n"
    "                     added to an OUTPUT without an extension\n"
    "  --target native    a self-extractor for the host obzpack runs on (default)\n"
    "  --name NAME        the archive name stored in the main header (default: OUTPUT's)\n"
    "  -q                 no progress indicator\n"
    "  --help             this text\n";

int64_t parse_size(const char* text, bool* ok) {
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || v < 0) {
        *ok = false;
        return 0;
    }
    if (*end == 'k' || *end == 'K') v *= 1024, ++end;
    else if (*end == 'm' || *end == 'M') v *= 1024 * 1024, ++end;
    *ok = *end == 0;
    return v;
}

// The module beside obzpack: for the own host the one built with it, for
// Windows dozadav.exe. A build tree of the presets keeps the Windows module
// in build/windows/, beside obzpack's build/release/: that one is taken when
// none stands beside obzpack.
std::string default_stub(const char* argv0, bool windows) {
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
    if (!windows) return (dir / (host_is_windows ? "dozadav.exe" : "dozadav")).string();
    fs::path beside = dir / "dozadav.exe";
    fs::path preset_tree = dir.parent_path() / "windows" / "dozadav.exe";
    if (!fs::exists(beside, ec) && fs::exists(preset_tree, ec)) return preset_tree.string();
    return beside.string();
}

// OUTPUT with ".EXE" added when its file name has no extension.
std::string with_exe_extension(const std::string& output) {
    namespace fs = std::filesystem;
    if (fs::path(output).has_extension()) return output;
    return output + ".EXE";
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "obzpack: %s\n", message.c_str());
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    PackOptions options;
    options.progress = true;
    bool windows_target = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) fail(std::string("option ") + what + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (a == "-m") {
            std::string m = value("-m");
            if (m.size() != 1 || m[0] < '0' || m[0] > '3') fail("method must be 0, 1, 2 or 3");
            options.method = m[0] - '0';
        } else if (a == "-g") {
            options.password = value("-g");
            if (options.password.empty()) fail("the password must not be empty");
        } else if (a == "-t") {
            options.text_patterns.push_back(value("-t"));
        } else if (a == "-c") {
            // The comment is shown as stored: end it with a line break so
            // that what follows starts on a line of its own.
            options.comment = value("-c");
            if (!options.comment.empty() && options.comment.back() != '\n') options.comment += '\n';
        } else if (a == "--comment-file") {
            std::ifstream in(value("--comment-file"), std::ios::binary);
            if (!in) fail("cannot read the comment file");
            std::stringstream ss;
            ss << in.rdbuf();
            options.comment = ss.str();
        } else if (a == "-C") {
            options.base_dir = value("-C");
        } else if (a == "-v" || a == "--volume-size") {
            bool ok = true;
            options.volume_size = parse_size(value("--volume-size"), &ok);
            if (!ok || options.volume_size <= 0) fail("bad volume size");
        } else if (a == "--no-stub") {
            options.no_stub = true;
        } else if (a == "--stub") {
            options.stub = value("--stub");
        } else if (a == "--target") {
            std::string target = value("--target");
            if (target == "windows") windows_target = true;
            else if (target == "native") windows_target = false;
            else fail("the target must be windows or native");
        } else if (a == "-u" || a == "--dos-names") {
            options.dos_names = true;
        } else if (a == "--name") {
            options.archive_name = value("--name");
        } else if (a == "-q") {
            options.progress = false;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            fail("unknown option " + a + " (see --help)");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (options.comment.size() > 2047) fail("the comment is longer than 2047 characters");
    options.output = positional[0];
    options.inputs.assign(positional.begin() + 1, positional.end());
    if (windows_target) {
        options.dos_names = true;
        if (!options.no_stub) options.output = with_exe_extension(options.output);
    }
    if (options.stub.empty()) options.stub = default_stub(argv[0], windows_target);
    std::string error = pack_archive(options);
    if (!error.empty()) fail(error);
    return 0;
}
