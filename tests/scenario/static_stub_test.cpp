// The module that obzpack puts in front of its archives: one static,
// stripped executable that starts on any Linux, shown running inside an
// empty root directory that holds nothing but the self-extractor.
#include <elf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(StaticStub, IsStaticStrippedAndSmall) {
    if (!DOZADAV_STUB_STATIC) GTEST_SKIP() << "the sanitizer runtimes cannot be linked statically";
    std::string image = read_file(DOZADAV_EXE);
    ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    ASSERT_EQ(std::memcmp(eh.e_ident, ELFMAG, SELFMAG), 0);
    ASSERT_EQ(eh.e_ident[EI_CLASS], ELFCLASS64);
    // No program interpreter and no dynamic section: nothing is loaded at
    // run time, neither libc nor libstdc++ nor libgcc_s.
    for (int i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        std::memcpy(&ph, image.data() + eh.e_phoff + static_cast<size_t>(i) * eh.e_phentsize, sizeof ph);
        EXPECT_NE(ph.p_type, static_cast<uint32_t>(PT_INTERP)) << "program header " << i;
        EXPECT_NE(ph.p_type, static_cast<uint32_t>(PT_DYNAMIC)) << "program header " << i;
    }
    if (!DOZADAV_STUB_STRIPPED) return;
    EXPECT_LE(image.size(), 1'100'000u);
    for (int i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, image.data() + eh.e_shoff + static_cast<size_t>(i) * eh.e_shentsize, sizeof sh);
        EXPECT_NE(sh.sh_type, static_cast<uint32_t>(SHT_SYMTAB)) << "a symbol table is left in section " << i;
    }
}

// Runs the self-extractor /SETUP inside root as the root directory: chroot
// when running as root (as CI does), else a user namespace.
RunResult run_rooted(const std::string& root, const std::vector<std::string>& args, std::string* how) {
    std::vector<std::string> full;
    std::string exe;
    if (geteuid() == 0) {
        exe = "/usr/sbin/chroot";
        full = {root, "/SETUP"};
        *how = "chroot";
    } else {
        exe = "/usr/bin/unshare";
        full = {"-r", "--root=" + root, "/SETUP"};
        *how = "unshare -r --root";
    }
    full.insert(full.end(), args.begin(), args.end());
    return run_program(exe, full);
}

TEST(StaticStub, SelfExtractorRunsInAnEmptyRoot) {
    if (!DOZADAV_STUB_STATIC) GTEST_SKIP() << "the sanitizer runtimes cannot be linked statically";
    TempDir dir;
    dir.write("in/readme.txt", "hello from an empty root\n");
    dir.write("in/data/table.bin", std::string(100000, 'x') + "end");
    fs::create_directories(dir.file("root"));
    RunResult packed = run_program(OBZPACK_EXE, {"-q", "-C", dir.file("in"), dir.file("root/SETUP"), "readme.txt", "data"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    std::string how;
    RunResult t = run_rooted(dir.file("root"), {"-t"}, &how);
    if (t.exit_code == 127 || t.err.find("Operation not permitted") != std::string::npos)
        GTEST_SKIP() << how << " is not allowed here: " << t.err;
    EXPECT_EQ(t.exit_code, 0) << how << ": " << t.out << t.err;
    EXPECT_NE(t.out.find("    3 file(s)\n"), std::string::npos) << t.out << t.err;
    RunResult x = run_rooted(dir.file("root"), {"-y", "out/"}, &how);
    EXPECT_EQ(x.exit_code, 0) << how << ": " << x.out << x.err;
    std::string extracted = dir.file("root/out/readme.txt");
    if (!fs::exists(extracted)) extracted = dir.file("root/out/README.TXT");
    EXPECT_EQ(read_file(extracted), "hello from an empty root\n") << x.out;
}

}  // namespace
