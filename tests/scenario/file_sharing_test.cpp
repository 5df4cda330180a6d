// Sharing with the real module: a file that a running extraction holds open
// is not deleted under it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "entries/file_services.h"
#include "support/harness.h"

namespace {

// The real module as the second process: while it waits at the next-volume
// question it holds the output of a file split across volumes open, and the
// sharing modes keep that file from being deleted under it.
TEST(SharingWithTheModule, OutputHeldByARunningExtractionIsNotDeleted) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("work"));
    HeaderFields first_main = main_header("SET.EXE");
    first_main.flags = 0x04;
    Bytes head(300, 'h'), tail(100, 't');
    HeaderFields part1 = stored_entry("SPLIT.BIN", head);
    part1.flags = 0x04;
    write_sfx(dir.file("SET.EXE"), make_archive(first_main, {{part1, head}}));
    HeaderFields part2 = stored_entry("SPLIT.BIN", tail);
    part2.flags = 0x08;
    part2.ext_position = 300;
    Bytes second = make_archive(main_header("SET.EXE"), {{part2, tail}});
    dir.write("SET.E01", std::string(second.begin(), second.end()));

    int to_child[2], from_child[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(from_child), 0);
    std::string exe = dir.file("SET.EXE"), work = dir.file("work");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[1]);
        close(from_child[0]);
        if (chdir(work.c_str()) != 0) _exit(127);
        execl(exe.c_str(), exe.c_str(), "-zm", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    std::string out;
    char buffer[512];
    while (out.find("OK to process next volume (2)? ") == std::string::npos) {
        ssize_t n = read(from_child[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ASSERT_NE(out.find("OK to process next volume (2)? "), std::string::npos) << out;
    std::string output = dir.file("work/SPLIT.BIN");
    EXPECT_TRUE(file_exists(output));
    EXPECT_EQ(can_open_exclusively(output), -1);
    EXPECT_EQ(delete_file(output), -1);
    EXPECT_EQ(open_shared(output, "wb"), nullptr);  // no second writer either
    ASSERT_EQ(write(to_child[1], "y\n", 2), 2);
    close(to_child[1]);
    ssize_t n;
    while ((n = read(from_child[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(from_child[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(dir.read("work/SPLIT.BIN"), std::string(300, 'h') + std::string(100, 't')) << out;
    // The run is over: nothing holds the file any more.
    EXPECT_EQ(can_open_exclusively(output), 0);
    EXPECT_EQ(delete_file(output), 0);
}

}  // namespace
