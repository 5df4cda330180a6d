// Self-extractors for the other Linux machine: obzpack --target linux-arm64
// on x86-64 (linux-x86_64 on arm64) finds that machine's module in the
// preset build tree, and what it makes extracts a real tree, run under
// qemu-aarch64 (or natively), identical in names, data, modes, times and
// links to the tree the native self-extractor gives. And bytes of 0x80 and
// above (char is unsigned on arm64, signed on x86-64) in names, passwords
// and data come through on either machine.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

// The other machine's target name, the module the preset tree has for it
// and how its programs are started here.
struct OtherMachine {
    const char* target;
    std::string stub;
    std::string emulator;  // "" = runs natively
};

OtherMachine other_machine() {
#if defined(__aarch64__)
    return {"linux-x86_64", std::string(DOZADAV_BUILD_TREES) + "/release/dozadav", ""};
#else
    return {"linux-arm64", std::string(DOZADAV_BUILD_TREES) + "/arm64/dozadav", QEMU_AARCH64};
#endif
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void set_time(const std::string& path, int64_t seconds, long nanoseconds) {
    struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A tree of every kind of entry obzpack keeps: a copy of the project's own
// examples, files of many modes and times (before 1980, after 2107), a large
// file, an empty one, names beyond ASCII, nested and private directories,
// and symbolic links relative, dangling and to a directory (an absolute one
// is skipped by the extractor, by design).
void make_tree(const TempDir& dir) {
    const std::string t = dir.file("in/tree");
    fs::create_directories(t);
    fs::copy(EXAMPLES_DIR, t + "/examples", fs::copy_options::recursive);
    struct File {
        const char* name;
        std::string content;
        unsigned mode;
        int64_t mtime;
    };
    std::mt19937 rng(3);
    std::string noise(300000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    std::string text;
    while (text.size() < 700000) text += "line " + std::to_string(rng() % 1000) + " of a log\n";
    const File files[] = {
        {"bin/run.sh", "#!/bin/sh\necho hi\n", 0755, 1600000000},
        {"bin/tool", "\x7f" "ELF", 0711, 1600000100},
        {"secret.txt", "private\n", 0600, 1600000200},
        {"private/deep/er/note", "deep\n", 0644, 1600000300},
        {"\xC3\x9C" "ber \xE2\x82\xAC \xF0\x9F\x93\xA6.txt", "utf-8 name\n", 0644, 1600000400},
        {"read-only", "r\n", 0444, 1600000500},
        {"empty", "", 0644, 1600000600},
        {"old.txt", "before 1980\n", 0644, 170812800},
        {"future.txt", "after 2107\n", 0640, 7258118400},
        {"noise.bin", noise, 0644, 1600000700},
        {"log.txt", text, 0664, 1600000800},
    };
    for (const File& f : files) {
        dir.write(std::string("in/tree/") + f.name, f.content);
        ASSERT_EQ(chmod((t + "/" + f.name).c_str(), f.mode), 0);
        set_time(t + "/" + f.name, f.mtime, 125000000);
    }
    ASSERT_EQ(symlink("run.sh", (t + "/bin/again").c_str()), 0);
    ASSERT_EQ(symlink("nowhere/at/all", (t + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink("private/deep", (t + "/to-dir").c_str()), 0);
    ASSERT_EQ(chmod((t + "/private").c_str(), 0700), 0);
    set_time(t + "/private/deep/er", 1500000000, 0);
    set_time(t + "/bin", 1500000100, 0);
}

// What a tree holds, by relative name: type, data or link target, mode,
// and modification time (not for links).
struct Node {
    char type;
    std::string data;
    unsigned mode;
    int64_t seconds;
    long nanoseconds;
    bool operator==(const Node&) const = default;
};

std::map<std::string, Node> tree_of(const std::string& root) {
    std::map<std::string, Node> nodes;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string path = it->path().string();
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        Node n{'?', "", static_cast<unsigned>(st.st_mode & 07777), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        if (S_ISREG(st.st_mode)) {
            n.type = 'f';
            n.data = file_bytes(path);
        } else if (S_ISDIR(st.st_mode)) {
            n.type = 'd';
        } else if (S_ISLNK(st.st_mode)) {
            n.type = 'l';
            n.data = fs::read_symlink(path).string();
            n.mode = 0;
            n.seconds = n.nanoseconds = 0;
        }
        nodes[fs::relative(it->path(), root).string()] = n;
    }
    return nodes;
}

RunResult run_other(const OtherMachine& m, const std::string& exe, const std::vector<std::string>& args) {
    if (m.emulator.empty()) return run_program(exe, args);
    std::vector<std::string> all = {exe};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(m.emulator, all);
}

TEST(CrossTarget, OtherMachinesSelfExtractorGivesTheTreeTheNativeOneGives) {
    OtherMachine m = other_machine();
    if (!fs::exists(m.stub)) GTEST_SKIP() << m.stub << " is not built (the other machine's preset)";
    if (!m.emulator.empty() && !fs::exists(m.emulator)) GTEST_SKIP() << "no qemu-aarch64 to run it";
    TempDir dir;
    make_tree(dir);
    RunResult packed = run_program(OBZPACK_EXE, {"-q", "--target", m.target, "-C", dir.file("in"), dir.file("OTHER"), "tree"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    // The module in front is the other machine's, byte for byte.
    std::string stub = file_bytes(m.stub), image = file_bytes(dir.file("OTHER"));
    ASSERT_GT(image.size(), stub.size());
    EXPECT_TRUE(image.compare(0, stub.size(), stub) == 0) << "the self-extractor does not start with " << m.stub;
    packed = run_program(OBZPACK_EXE, {"-q", "-C", dir.file("in"), dir.file("NATIVE"), "tree"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;

    RunResult t = run_other(m, dir.file("OTHER"), {"-t", "-y"});
    EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
    RunResult x = run_other(m, dir.file("OTHER"), {"-x", "-y", dir.file("other") + "/"});
    ASSERT_EQ(x.exit_code, 0) << x.out << x.err;
    EXPECT_EQ(x.out.find("Warning"), std::string::npos) << x.out;
    RunResult n = run_program(dir.file("NATIVE"), {"-x", "-y", dir.file("native") + "/"});
    ASSERT_EQ(n.exit_code, 0) << n.out << n.err;

    std::map<std::string, Node> source = tree_of(dir.file("in")), other = tree_of(dir.file("other")),
                                native = tree_of(dir.file("native"));
    EXPECT_GT(source.size(), 25u);
    EXPECT_EQ(other.size(), native.size());
    for (const auto& [name, node] : native) {
        SCOPED_TRACE(name);
        auto it = other.find(name);
        ASSERT_NE(it, other.end()) << "missing from the other machine's extraction";
        EXPECT_EQ(it->second.type, node.type);
        EXPECT_TRUE(it->second.data == node.data);
        EXPECT_EQ(it->second.mode, node.mode);
        EXPECT_EQ(it->second.seconds, node.seconds);
        EXPECT_EQ(it->second.nanoseconds, node.nanoseconds);
    }
    // Both give the source's names, data, links and times.
    for (const auto& [name, node] : source) {
        SCOPED_TRACE(name);
        auto it = other.find(name);
        ASSERT_NE(it, other.end());
        EXPECT_EQ(it->second.type, node.type);
        EXPECT_TRUE(it->second.data == node.data);
        if (node.type == 'f' || name.rfind("tree/examples", 0) != 0) {
            EXPECT_EQ(it->second.seconds, node.seconds);
        }
        if (geteuid() == 0) {
            EXPECT_EQ(it->second.mode, node.mode);
        }
    }
}

TEST(CrossTarget, TargetsTakeTheirOwnModuleAndRefuseAnotherMachines) {
    TempDir dir;
    dir.write("in/a.txt", "a\n");
    OtherMachine m = other_machine();
#if defined(__aarch64__)
    const char* own = "linux-arm64";
#else
    const char* own = "linux-x86_64";
#endif
    // The own machine's target is the native module.
    RunResult r = run_program(OBZPACK_EXE, {"-q", "--target", own, "-C", dir.file("in"), dir.file("OWN"), "a.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string stub = file_bytes(DOZADAV_EXE), image = file_bytes(dir.file("OWN"));
    EXPECT_TRUE(image.size() > stub.size() && image.compare(0, stub.size(), stub) == 0);
    // The native module named for the other machine is refused, as is a file
    // that is no executable at all; nothing is written.
    for (const std::string& wrong : {std::string(DOZADAV_EXE), dir.file("in/a.txt")}) {
        SCOPED_TRACE(wrong);
        r = run_program(OBZPACK_EXE,
                        {"-q", "--target", m.target, "--stub", wrong, "-C", dir.file("in"), dir.file("WRONG"), "a.txt"});
        EXPECT_EQ(r.exit_code, 3) << r.err;
        EXPECT_NE(r.err.find("is not a Linux executable for"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.file("WRONG")));
    }
    r = run_program(OBZPACK_EXE, {"-q", "--target", "linux-mips", "-C", dir.file("in"), dir.file("X"), "a.txt"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("the target must be"), std::string::npos) << r.err;
}

// Names, a password and data with bytes of 0x80 and above: listed, tested
// and extracted as they went in, in binary and in text mode, on the
// machine whose char is unsigned and on the one whose char is signed.
TEST(HighBytes, NamesPasswordsAndDataComeThroughOnEitherMachine) {
    TempDir dir;
    std::string all_bytes;
    for (int b = 255; b >= 0; --b) all_bytes += static_cast<char>(b);
    std::string high_text;
    for (int i = 0; i < 2000; ++i) high_text += std::string("\xE9t\xE9 \xFF\x80\xA0 caf\xC3\xA9\n");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"\xC3\xA9t\xC3\xA9.bin", all_bytes + all_bytes},
        {"\xE2\x82\xAC/\xCE\xB1\xCE\xB2\xCE\xB3.txt", high_text},
        {"\xF0\x9F\x98\x80\xE6\x97\xA5\xE6\x9C\xAC.dat", std::string(5000, '\xFE') + all_bytes},
    };
    for (const auto& [name, data] : files) dir.write("in/" + name, data);
    for (const char* password : {"", "p\xC3\xA4ss\xFF\x80w\xC3\xB6rd"}) {
        SCOPED_TRACE(*password ? "garbled" : "plain");
        std::string exe = dir.file(*password ? "SECRET" : "PLAIN");
        std::vector<std::string> args = {"-q", "-t", "*.txt", "-C", dir.file("in")};
        if (*password) args.push_back(std::string("-g") + password);
        args.push_back(exe);
        for (const auto& f : files) args.push_back(f.first);
        RunResult packed = run_program(OBZPACK_EXE, args);
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
        std::string g = *password ? std::string("-g") + password : "";
        std::vector<std::string> list = {"-l"}, test = {"-t", "-y"}, extract = {"-x", "-y", dir.file("out") + "/"};
        if (*password) {
            test.push_back(g);
            extract.push_back(g);
        }
        RunResult l = run_program(exe, list);
        EXPECT_EQ(l.exit_code, 0) << l.out;
        RunResult t = run_program(exe, test);
        EXPECT_EQ(t.exit_code, 0) << t.out;
        fs::remove_all(dir.file("out"));
        RunResult x = run_program(exe, extract);
        ASSERT_EQ(x.exit_code, 0) << x.out;
        for (const auto& [name, data] : files) {
            SCOPED_TRACE(name);
            // The listing shows the last component; a text entry comes out
            // with CR LF line ends.
            EXPECT_NE(l.out.find(fs::path(name).filename().string()), std::string::npos) << l.out;
            EXPECT_NE(x.out.find(fs::path(name).filename().string()), std::string::npos) << x.out;
            std::string expected;
            for (char c : data) {
                if (c == '\n' && name.ends_with(".txt")) expected += '\r';
                expected += c;
            }
            EXPECT_TRUE(dir.exists("out/" + name));
            EXPECT_TRUE(dir.read("out/" + name) == expected);
        }
    }
}

}  // namespace
