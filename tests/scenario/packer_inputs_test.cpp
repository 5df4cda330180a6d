// obzpack with real trees and as scripts call it: links stored as links or
// followed, loops, FIFOs, sockets, its own output and files over the entry
// limit left out with a warning; the command line, its help and its errors;
// the password prompt on a terminal.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/harness.h"
#include "support/pty.h"

// ---------------------------------------------------------------------------
// Links, special files and what obzpack leaves out.

namespace {

namespace fs = std::filesystem;

// A tree with a file, links to a file and to a directory, a dangling link,
// a link back up (a loop when followed), a FIFO and a socket.
void make_linked_tree(const TempDir& dir) {
    dir.write("in/file.txt", "data\n");
    dir.write("in/sub/inner.txt", "inner\n");
    // A link's target is kept as the text given here and is read relative to the directory of the
    // link. The tests compare this text, so it must stay relative.
    fs::create_symlink("file.txt", dir.file("in/link-file"));
    fs::create_symlink("sub", dir.file("in/link-dir"));
    fs::create_symlink("nowhere", dir.file("in/dangling"));
    // From in/sub this leads to in, which contains sub again. It can also be reached as
    // link-dir/loop, and the test that follows links expects a warning for both paths.
    fs::create_symlink("..", dir.file("in/sub/loop"));
    // An ASSERT in a helper leaves only the helper and not the calling test, and it compiles here
    // only because the function returns nothing. A packer that opened this FIFO for reading would
    // wait for a writer that never comes.
    ASSERT_EQ(::mkfifo(dir.file("in/fifo").c_str(), 0644), 0);
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socket_path = dir.file("in/socket");
    // sun_path is a short fixed array. The length must be strictly smaller than its size because
    // the copy below includes the terminating zero; a long temporary directory fails here and does
    // not overrun the array.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    // Binding is what creates the entry in the file system, and closing the descriptor does not
    // remove it, so the packer still finds a socket.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);
}

// The extracted form of a stored link: the link itself, or (a reader
// without the extension record) a small file holding its target.
std::string link_or_text(const std::string& path) {
    // The error_code forms report a missing path as "not a link" without throwing. Both results
    // start with "-> ", so a test compares one text whichever form the reader produced.
    std::error_code ec;
    if (fs::is_symlink(path, ec)) return "-> " + fs::read_symlink(path, ec).string();
    std::ifstream in(path, std::ios::binary);
    return "-> " + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file that cannot be opened gives an empty string. One test uses this by joining the upper-case
// and the lower-case spelling of a name, of which only one is expected to exist.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Obzpack, LinksAreStoredAsLinksAndSpecialFilesAreLeftOut) {
    TempDir dir;
    make_linked_tree(dir);
    // The output lies inside the tree it packs, and an earlier one is there.
    dir.write("in/OUT.EXE", "an earlier output\n");
    // The output path is also below the input ".", so the packer meets its own result while it
    // walks the tree.
    RunResult packed = run_program(OBZPACK_EXE, {"-q", "-C", dir.file("in"), dir.file("in/OUT.EXE"), "."});
    EXPECT_EQ(packed.exit_code, 1) << packed.err;
    // Three inputs are named, but the summary counts two: the FIFO and the socket. Passing over
    // the archive itself is reported without being counted as a loss.
    for (const char* warning : {"/fifo': a FIFO\n", "/socket': a socket\n", "/OUT.EXE': it is the archive being written\n",
                                "obzpack: 2 input(s) left out\n"})
        EXPECT_NE(packed.err.find(warning), std::string::npos) << warning << "\n" << packed.err;
    // The temporary it is written to is nobody's input: not even named.
    EXPECT_EQ(packed.err.find(".tmp"), std::string::npos) << packed.err;
    RunOptions in_out;
    in_out.cwd = dir.file("out");
    fs::create_directories(in_out.cwd);
    // Moved out of the tree, so that extraction runs in a directory that holds only the archive
    // and cannot find the original files.
    fs::rename(dir.file("in/OUT.EXE"), dir.file("out/OUT.EXE"));
    RunResult x = run_program(dir.file("out/OUT.EXE"), {"-y"}, in_out);
    EXPECT_EQ(x.exit_code, 0) << x.out;
    // Seven entries: file.txt, sub, sub/inner.txt and the four links link-file, link-dir, dangling
    // and sub/loop. The directory counts as an entry, the root "." does not.
    EXPECT_NE(x.out.find("    7 file(s)\n"), std::string::npos) << x.out;
    // The leading blank, and for OUT.EXE the trailing ones, tie the search to a padded name in a
    // status line.
    for (const char* left_out : {"FIFO", "fifo", "SOCKET", "socket", "OUT.EXE  "})
        EXPECT_EQ(x.out.find(std::string(" ") + left_out), std::string::npos) << left_out << "\n" << x.out;
    // Accepts the name as given or in upper case, since the module may write either.
    // symlink_status looks at the link itself; a plain exists would follow "dangling" and report
    // it as missing. The name is taken by value because it is changed in place.
    auto out = [&](std::string name) {
        std::string path = dir.file("out/" + name);
        if (fs::exists(fs::symlink_status(path))) return path;
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return dir.file("out/" + name);
    };
    EXPECT_EQ(link_or_text(out("link-file")), "-> file.txt");
    EXPECT_EQ(link_or_text(out("link-dir")), "-> sub");
    EXPECT_EQ(link_or_text(out("dangling")), "-> nowhere");
    EXPECT_EQ(read_file(out("file.txt")), "data\n");
}

TEST(Obzpack, VolumesOfAnEarlierRunInsideTheTreeAreNeverRead) {
    TempDir dir;
    // 600003 bytes packed with -m 0 need three volumes of 250k: two full ones and a rest.
    dir.write("tree/data.bin", std::string(600000, 'a') + "end");
    // The first run leaves SET.OBZ, SET.O01 and SET.O02 in the tree, and the second one has to
    // recognise them as its own output before it replaces them.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        RunResult packed = run_program(OBZPACK_EXE, {"-q", "-m", "0", "-v", "250k", "--no-stub", "-C", dir.file("tree"),
                                                     dir.file("tree/SET.OBZ"), "."});
        // Leaving out its own volumes is no failure, so the code stays 0 even in the second run,
        // unlike in the case with a FIFO and a socket.
        EXPECT_EQ(packed.exit_code, 0) << packed.err;
        EXPECT_EQ(packed.err.find(".tmp"), std::string::npos) << packed.err;
        if (run == 1) {
            EXPECT_NE(packed.err.find("SET.OBZ': it is the archive being written\n"), std::string::npos) << packed.err;
            for (const char* volume : {"SET.O01", "SET.O02"})
                EXPECT_NE(packed.err.find(std::string(volume) + "': it is the archive being written\n"), std::string::npos)
                    << volume << "\n" << packed.err;
        }
        // The set must have the same size after both runs. Had the old volumes been packed as
        // input, the second set would need more than three and SET.O03 would appear.
        EXPECT_TRUE(fs::exists(dir.file("tree/SET.O02")));
        EXPECT_FALSE(fs::exists(dir.file("tree/SET.O03")));
    }
}

TEST(Obzpack, FollowStoresWhatLinksPointToAndStopsAtLoops) {
    TempDir dir;
    make_linked_tree(dir);
    // The output lies beside the tree this time, so the warnings come from the links and special
    // files alone.
    RunResult packed = run_program(OBZPACK_EXE, {"-q", "--follow", "-C", dir.file("in"), dir.file("OUT.EXE"), "."});
    EXPECT_EQ(packed.exit_code, 1) << packed.err;
    // The same link is met on two paths, once through sub and once through link-dir, and must be
    // stopped on both.
    for (const char* warning : {"/dangling': dangling symbolic link\n", "/sub/loop': symbolic link loop\n",
                                "/link-dir/loop': symbolic link loop\n", "/fifo': a FIFO\n"})
        EXPECT_NE(packed.err.find(warning), std::string::npos) << warning << "\n" << packed.err;
    RunOptions in_out;
    in_out.cwd = dir.file("out");
    fs::create_directories(in_out.cwd);
    RunResult x = run_program(dir.file("OUT.EXE"), {"-y", "-e"}, in_out);
    EXPECT_EQ(x.exit_code, 0) << x.out;
    // Without paths: link-file's data, and link-dir's inner.txt after sub's.
    EXPECT_EQ(read_file(dir.file("out/LINK-FILE")) + read_file(dir.file("out/link-file")), "data\n") << x.out;
    // The entry keeps the name of the link as its directory, which proves that link-dir was
    // entered and not merely stored.
    EXPECT_NE(x.out.find("link-dir\\inner.txt"), std::string::npos) << x.out;
    // Six entries: file.txt, link-file, sub, link-dir and inner.txt once below each of the two
    // directories. The dangling link and both loops are gone.
    EXPECT_NE(x.out.find("    6 file(s)\n"), std::string::npos) << x.out;
}

TEST(Obzpack, FileOverTheEntryLimitIsRefusedUnread) {
    TempDir dir;
    dir.write("in/small.txt", "small\n");
    {
        // The inner block closes the stream, so the empty file exists before it is extended by its
        // path.
        std::ofstream make(dir.file("in/huge.img"));
    }
    // Sparse: 4 GiB and one byte that take no room on the disk.
    ASSERT_EQ(::truncate(dir.file("in/huge.img").c_str(), (off_t{1} << 32) + 1), 0);
    RunOptions small_files;
    // Room for the module (a sanitizer build is several megabytes), none for
    // the huge file read through.
    small_files.file_size_limit = 64 << 20;
    // The good file is named along with the one over the limit, to show that a refused input does
    // not stop the rest from being packed.
    RunResult packed =
        run_program(OBZPACK_EXE, {"-q", "-C", dir.file("in"), dir.file("OUT.EXE"), "small.txt", "huge.img"}, small_files);
    EXPECT_EQ(packed.exit_code, 1) << packed.err;
    EXPECT_NE(packed.err.find("huge.img': larger than 4 GiB, the most one entry can hold\n"), std::string::npos)
        << packed.err;
    // The archive must be complete and readable even though the packer ended with code 1.
    RunResult t = run_program(dir.file("OUT.EXE"), {"-t"});
    EXPECT_EQ(t.exit_code, 0) << t.out;
    EXPECT_NE(t.out.find("    1 file(s)\n"), std::string::npos) << t.out;
}

// Names the module could not give back are left out with their reason;
// with --target windows also the names a Windows self-extractor cannot make,
// and names that are another one's once upper-cased. What is packed comes
// back under the same characters (upper-cased for Windows, by Unicode's
// rules), and on this host a DOS device name is an ordinary file.
TEST(Obzpack, NamesThatCannotComeBackAreLeftOut) {
    TempDir dir;
    // In native and windows a null pointer means "packed"; any other value is the text that must
    // follow the path in the warning. The last member matters only where windows is null. The
    // reason given for Readme stops at the opening quote, so the path printed after it is left
    // unchecked.
    struct Case {
        std::string name;
        const char* native;   // why the native archive leaves it out; nullptr: packed as is
        const char* windows;  // the same for --target windows
        std::string windows_name;  // packed for Windows: the stored (and extracted) name
    } cases[] = {
        {"d\\b", "its name holds a '\\', which an archive reads as a separator",
         "its name holds a '\\', which an archive reads as a separator", ""},
        {"tab\there", "its name holds a control character", "its name holds a control character", ""},
        {"line\nend", "its name holds a control character", "its name holds a control character", ""},
        {"aux.c", nullptr, "its name is the Windows device AUX", ""},
        {"con.txt", nullptr, "its name is the Windows device CON", ""},
        {"NUL", nullptr, "its name is the Windows device NUL", ""},
        {"lpt1 .log", nullptr, "its name is the Windows device LPT1", ""},
        {"a:b", "its name begins like a drive (\"a:\"), which the module drops",
         "its name begins like a drive (\"a:\"), which the module drops", ""},
        {"ab:c", nullptr, "its name holds a character that Windows reserves", ""},
        {"what?", nullptr, "its name holds a character that Windows reserves", ""},
        {"trail.", nullptr, "its name ends in a dot or a blank, which Windows drops", ""},
        {"blank ", nullptr, "its name ends in a dot or a blank, which Windows drops", ""},
        {"latin1-\xE9.txt", nullptr, "its name is not UTF-8, so a Windows name cannot hold it", ""},
        {"README", nullptr, nullptr, "README"},
        {"Readme", nullptr, "upper-cased, its name is that of '", ""},
        {"m\xC3\xBAsica.txt", nullptr, nullptr, "M\xC3\x9ASICA.TXT"},
        {"\xCE\xB1\xCE\xB2\xCE\xB3.txt", nullptr, nullptr, "\xCE\x91\xCE\x92\xCE\x93.TXT"},
        {"Stra\xC3\x9F" "e", nullptr, nullptr, "STRA\xC3\x9F" "E"},
    };
    // The content repeats the original name, so after extraction it still tells which input a
    // renamed file came from. README and Readme are two files here and need a file system that
    // distinguishes case.
    for (const Case& c : cases) dir.write("in/" + c.name, "content of " + c.name);
    // The same inputs are packed twice. Of the 18 names the native archive leaves out 4, while the
    // one for Windows leaves out 14 and keeps README and the three names with non-ASCII letters.
    for (bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "--target windows" : "native");
        const std::string out = dir.file(windows ? "out-windows" : "out-native");
        fs::create_directories(out);
        // Packed without a module in front; write_sfx supplies that later. Both archives can so be
        // extracted by the same module, whatever target the names were checked for.
        std::vector<std::string> args = {"-q", "-C", dir.file("in"), "--no-stub", dir.file("plain.obz"), "."};
        // Inserted at the front, so that the options stand before the output and the input.
        if (windows) args.insert(args.begin(), {"--target", "windows"});
        RunResult packed = run_program(OBZPACK_EXE, args);
        EXPECT_EQ(packed.exit_code, 1) << packed.err;
        // Counted from the table and not written as a number, so a new case needs no change to the
        // expected summary.
        int left_out = 0;
        for (const Case& c : cases) {
            const char* why = windows ? c.windows : c.native;
            if (!why) continue;
            ++left_out;
            // Warnings print a control character as '?', so "tab\there" is looked for as
            // "tab?here". The cast to unsigned matters: where char is signed, the byte E9 would be
            // negative and would be replaced as well.
            std::string shown = c.name;
            for (char& ch : shown)
                if (static_cast<unsigned char>(ch) < 0x20) ch = '?';
            // The "/./" comes from the input "." appended to the directory given with -C.
            EXPECT_NE(packed.err.find(dir.file("in") + "/./" + shown + "': " + why), std::string::npos)
                << shown << "\n" << packed.err;
        }
        EXPECT_NE(packed.err.find("obzpack: " + std::to_string(left_out) + " input(s) left out\n"), std::string::npos)
            << packed.err;
        // No control character of a name reaches the terminal.
        EXPECT_EQ(packed.err.find('\t'), std::string::npos);
        // The lambda is called on the spot and only turns the text that was read into the byte
        // type write_sfx takes.
        write_sfx(dir.file("SETUP"), [&] {
            std::string bytes = read_file(dir.file("plain.obz"));
            return Bytes(bytes.begin(), bytes.end());
        }());
        RunOptions in_out;
        in_out.cwd = out;
        RunResult x = run_program(dir.file("SETUP"), {"-y"}, in_out);
        EXPECT_EQ(x.exit_code, 0) << x.out;
        size_t extracted = 0;
        for (const Case& c : cases) {
            const char* why = windows ? c.windows : c.native;
            if (why) continue;
            ++extracted;
            // For Windows the upper-cased name is used, and the sharp s in it stays as it is,
            // since it has no single upper-case letter in Unicode's simple mapping.
            const std::string name = windows ? c.windows_name : c.name;
            EXPECT_EQ(read_file(out + "/" + name), "content of " + c.name) << name << "\n" << x.out;
        }
        // Counting the directory catches what the loop cannot see: an additional file, for
        // instance a refused name extracted in some altered form.
        EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(out), fs::directory_iterator())), extracted)
            << x.out;
    }
}

// ---------------------------------------------------------------------------
// The command line.

TEST(Obzpack, HelpVersionAndBadUse) {
    RunResult help = run_program(OBZPACK_EXE, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("Exit codes:\n  0  every input packed\n  1  "), std::string::npos) << help.out;
    for (const char* option : {"--jobs N", "--exclude PATTERN", "--files-from FILE", "--follow", "--mtime TIME",
                               "SOURCE_DATE_EPOCH", "  5  stopped by a signal"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    RunResult version = run_program(OBZPACK_EXE, {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "obzpack 2.50\n");
    // The third member has a default, so a case that does not concern the environment leaves it
    // out.
    struct Case {
        std::vector<std::string> args;
        const char* message;
        const char* source_date_epoch = nullptr;  // the environment variable, when set
    } cases[] = {
        {{"--frobnicate", "OUT", "in"}, "obzpack: unknown option --frobnicate (see obzpack --help)\n"},
        {{"-k", "OUT", "in"}, "obzpack: unknown option -k (see obzpack --help)\n"},
        {{"OUT", "in", "-m"}, "obzpack: option -m needs a value (see obzpack --help)\n"},
        {{"-m", "7", "OUT", "in"}, "obzpack: the method must be 0, 1, 2 or 3 (see obzpack --help)\n"},
        {{"-j", "0", "OUT", "in"}, "obzpack: -j needs a number of threads from 1 to 1024 (see obzpack --help)\n"},
        {{"--mtime", "yesterday", "OUT", "in"}, "obzpack: bad time 'yesterday' (see obzpack --help)\n"},
        {{"OUT"}, "obzpack: nothing to pack: no INPUT given (see obzpack --help)\n"},
        // SOURCE_DATE_EPOCH is a number of seconds, nothing else --mtime takes.
        {{"OUT", "in"},
         "obzpack: SOURCE_DATE_EPOCH is not a number of seconds: '@1000000000' (see obzpack --help)\n",
         "@1000000000"},
        {{"OUT", "in"},
         "obzpack: SOURCE_DATE_EPOCH is not a number of seconds: '2001-09-09' (see obzpack --help)\n",
         "2001-09-09"},
        {{"OUT", "in"}, "obzpack: SOURCE_DATE_EPOCH is not a number of seconds: 'soon' (see obzpack --help)\n",
         "soon"},
    };
    for (const Case& c : cases) {
        // The child inherits the environment of this process, so the variable is set here and
        // removed right after the run; otherwise it would make the following cases fail with the
        // wrong message. The final 1 replaces a value that is already set.
        if (c.source_date_epoch) setenv("SOURCE_DATE_EPOCH", c.source_date_epoch, 1);
        RunResult r = run_program(OBZPACK_EXE, c.args);
        unsetenv("SOURCE_DATE_EPOCH");
        EXPECT_EQ(r.exit_code, 2) << c.message;
        // Compared as a whole and not searched for: a bad command line gives exactly one line and
        // no other output on the error stream.
        EXPECT_EQ(r.err, c.message);
    }
}

TEST(Obzpack, ExcludeListsOfInputsAndTheSummary) {
    TempDir dir;
    dir.write("in/a.c", "int a;\n");
    dir.write("in/a.o", "object");
    dir.write("in/docs/guide.txt", "read me\n");
    dir.write("in/docs/skip/old.txt", "old\n");
    dir.write("in/b.c", "int b;\n");
    // The lines end in different ways and one is empty. Finding a.c proves that the carriage
    // return was not taken as part of the name, and exit code 0 that the empty line was not taken
    // as a missing input. a.o is listed on purpose, to show that an exclude also applies to listed
    // names.
    dir.write("list", "a.c\r\na.o\n\ndocs\n");
    struct Case {
        const char* title;
        std::vector<std::string> args;
        std::string stdin_text;
        std::vector<const char*> listed, not_listed;
    } cases[] = {
        {"list file, excludes", {"-x", "*.o", "-x", "docs\\skip", "-@", dir.file("list")}, "",
         {"a.c", "docs\\guide.txt"}, {"a.o", "old.txt", "b.c"}},
        {"list on standard input", {"-@", "-", "b.c"}, "docs/skip\n", {"b.c", "docs\\skip\\old.txt"}, {"a.c", "guide"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<std::string> args = {"-C", dir.file("in")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Index 2 is right behind "-C" and its value. The output thus becomes the first plain
        // argument, and a case's b.c after it is read as an input.
        args.insert(args.begin() + 2, dir.file("OUT.EXE"));
        RunOptions run;
        run.stdin_text = c.stdin_text;
        RunResult packed = run_program(OBZPACK_EXE, args, run);
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
        unsigned long long files = 0, in = 0, out = 0;
        double ratio = 0, seconds = 0;
        int end = 0;
        // Returns 5 because %n is not counted as a conversion. It stores how many characters were
        // consumed, and only when everything before it has matched, so end remains 0 if the text
        // after the last number differs.
        ASSERT_EQ(std::sscanf(packed.out.c_str(), "obzpack: %llu files, %llu bytes in, %llu bytes out (%lf%%), %lf s\n%n",
                              &files, &in, &out, &ratio, &seconds, &end),
                  5)
            << packed.out;
        // All of the output was consumed, so nothing but the summary was printed.
        EXPECT_EQ(static_cast<size_t>(end), packed.out.size()) << packed.out;
        // The first case packs a.c, docs and docs\guide.txt, which makes 3 for two listed names;
        // the second packs b.c, docs\skip and old.txt.
        EXPECT_EQ(files, c.listed.size() + 1) << packed.out;  // and the directory
        // The ratio is output size by input size in percent. The tolerance of 0.05 is the most
        // that rounding to one decimal can change.
        EXPECT_NEAR(ratio, 100.0 * static_cast<double>(out) / static_cast<double>(in), 0.05) << packed.out;
        RunResult t = run_program(dir.file("OUT.EXE"), {"-t"});
        for (const char* name : c.listed) EXPECT_NE(t.out.find(name), std::string::npos) << name << "\n" << t.out;
        for (const char* name : c.not_listed) EXPECT_EQ(t.out.find(name), std::string::npos) << name << "\n" << t.out;
    }
}

TEST(Obzpack, PasswordPromptDoesNotEcho) {
    TempDir dir;
    dir.write("in/secret.txt", "the plans\n");
    // Run on a pseudo-terminal because the prompt needs one, and because an echoed password would
    // then appear in the captured output.
    RunResult packed = run_in_pty(OBZPACK_EXE, {"-q", "-g", "-C", dir.file("in"), dir.file("OUT.EXE"), "secret.txt"},
                                  dir.path, {{"Password: ", "Sesame\n"}});
    EXPECT_EQ(packed.exit_code, 0) << packed.out;
    EXPECT_NE(packed.out.find("Password: "), std::string::npos) << packed.out;
    EXPECT_EQ(packed.out.find("Sesame"), std::string::npos) << packed.out;
    EXPECT_EQ(run_program(dir.file("OUT.EXE"), {"-t", "-gSesame"}).exit_code, 0);
    // The same word with a small first letter must fail. This shows that the typed password really
    // protects the entry and is compared with regard to case.
    EXPECT_NE(run_program(dir.file("OUT.EXE"), {"-t", "-gsesame"}).exit_code, 0);
}

}  // namespace
