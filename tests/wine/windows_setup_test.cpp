// SETUP.EXE as Windows users meet it: signed after packing (Authenticode,
// with osslsigncode and a certificate made here with openssl), its signature
// verifies and it still tests and extracts; its command line keeps the DOS
// rule for words that begin with '/'; and obzpack of a build folder makes it
// with that build's Windows module.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

// The program's path on PATH, "" when it is not installed.
std::string on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/" + program;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

TEST(SignedSetup, SignatureVerifiesAndTheFileStillExtracts) {
    std::string openssl = on_path("openssl"), osslsigncode = on_path("osslsigncode");
    if (openssl.empty() || osslsigncode.empty()) GTEST_SKIP() << "needs openssl and osslsigncode (Debian packages)";
    TempDir dir;
    dir.write("in/game/README.TXT", "Welcome\n");
    std::string level;
    for (int i = 0; i < 20000; ++i) level += static_cast<char>((i * 2654435761u) >> 11);
    dir.write("in/game/data/level.dat", level);
    RunOptions here;
    here.cwd = dir.path;
    RunResult packed = run_program(OBZPACK_EXE, {"-q", "--target", "windows", "--stub", DOZADAV_EXE, "-t", "*.TXT",
                                                 "-C", dir.file("in"), dir.file("SETUP"), "game"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;

    RunResult key = run_program(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                          "/CN=DOZADAV test signer", "-keyout", dir.file("key.pem"), "-out",
                                          dir.file("cert.pem")},
                                here);
    ASSERT_EQ(key.exit_code, 0) << key.err;
    RunResult sign = run_program(osslsigncode, {"sign", "-certs", dir.file("cert.pem"), "-key", dir.file("key.pem"),
                                                "-n", "Game setup", "-in", dir.file("SETUP.EXE"), "-out",
                                                dir.file("SIGNED.EXE")},
                                 here);
    ASSERT_EQ(sign.exit_code, 0) << sign.out << sign.err;
    // The signature stands behind the archive: the file grew.
    EXPECT_GT(fs::file_size(dir.file("SIGNED.EXE")), fs::file_size(dir.file("SETUP.EXE")));
    RunResult verify = run_program(osslsigncode, {"verify", "-CAfile", dir.file("cert.pem"), "-in",
                                                  dir.file("SIGNED.EXE")},
                                   here);
    EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("Signature verification: ok"), std::string::npos) << verify.out;

    RunResult t = run_program(dir.file("SIGNED.EXE"), {"-t"}, here);
    EXPECT_EQ(t.exit_code, 0) << t.out;
    EXPECT_NE(t.out.find("Testing GAME\\DATA\\LEVEL.DAT"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("    4 file(s)\n"), std::string::npos) << t.out;
    RunResult x = run_program(dir.file("SIGNED.EXE"), {"-x", "-y", "x/"}, here);
    EXPECT_EQ(x.exit_code, 0) << x.out;
    EXPECT_EQ(dir.read("x/GAME/README.TXT"), "Welcome\r\n");
    EXPECT_EQ(dir.read("x/GAME/DATA/LEVEL.DAT"), level);
    // Extraction changed nothing the signature covers.
    RunResult still = run_program(osslsigncode, {"verify", "-CAfile", dir.file("cert.pem"), "-in",
                                                 dir.file("SIGNED.EXE")},
                                  here);
    EXPECT_EQ(still.exit_code, 0) << still.out;
}

TEST(WindowsCommandLine, SlashStartsASwitchGroupAsOnDos) {
    // A POSIX-style absolute path is a switch group on Windows ('/' is the
    // switch prefix there), while a drive path is the target directory.
    TempDir dir;
    dir.write("in/docs/a.txt", "alpha\n");
    RunResult packed = run_program(OBZPACK_EXE, {"-q", "--target", "windows", "--stub", DOZADAV_EXE, "-C",
                                                 dir.file("in"), dir.file("SETUP"), "docs"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    RunOptions here;
    here.cwd = dir.path;
    RunResult slash = run_program(dir.file("SETUP.EXE"), {"/tmp/dest/"}, here);
    EXPECT_EQ(slash.exit_code, 7) << slash.out;
    EXPECT_NE(slash.out.find("Invalid switch: /tmp/dest/\n"), std::string::npos) << slash.out;
    RunResult drive = run_program(dir.file("SETUP.EXE"), {windows_path_of(dir.file("dest")) + "\\", "/y"}, here);
    EXPECT_EQ(drive.exit_code, 0) << drive.out;
    EXPECT_EQ(dir.read("dest/DOCS/A.TXT"), "alpha\n") << drive.out;
}

// Without --stub, obzpack of a build folder takes the Windows module that the
// same build made (in windows/ beside it), as the README's example does.
TEST(WindowsSetup, ObzpackOfABuildTakesThatBuildsWindowsModule) {
    TempDir dir;
    dir.write("in/game/README.TXT", "Have fun\n");
    RunResult packed = run_program(OBZPACK_EXE, {"-q", "--target", "windows", "-t", "*.TXT", "-C", dir.file("in"),
                                                 dir.file("SETUP"), "game"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    std::ifstream module_file(DOZADAV_EXE, std::ios::binary);
    const std::string module{std::istreambuf_iterator<char>(module_file), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(module.empty()) << DOZADAV_EXE;
    const std::string setup = dir.read("SETUP.EXE");
    EXPECT_EQ(setup.compare(0, module.size(), module), 0) << "SETUP.EXE does not begin with " << DOZADAV_EXE;
    EXPECT_GT(setup.size(), module.size());
    RunOptions here;
    here.cwd = dir.path;
    RunResult t = run_program(dir.file("SETUP.EXE"), {"-t"}, here);
    EXPECT_EQ(t.exit_code, 0) << t.out;
    EXPECT_NE(t.out.find("Testing GAME\\README.TXT"), std::string::npos) << t.out;
}

}  // namespace
