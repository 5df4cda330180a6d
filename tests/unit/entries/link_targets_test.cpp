// Where a link from the archive may point: the same judgement on every host,
// with '/' and '\' both separating and every drive, UNC and device form
// counted as absolute, including through links already in the target.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/records.h"
#include "entries/posix_metadata.h"
#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

struct LinkCase {
    const char* where;   // the link's place below the target directory
    const char* target;  // the link text from the archive
    bool allowed;
};

const LinkCase link_cases[] = {
    {"sub\\link", "..\\..\\outside", false},
    {"link", "..\\outside", false},
    {"a\\b\\link", "..\\..\\..\\outside", false},
    {"link", "C:\\windows", false},
    {"link", "c:windows", false},
    {"link", "\\\\server\\share", false},
    {"link", "\\\\?\\C:\\windows", false},
    {"link", "\\\\.\\PhysicalDrive0", false},
    {"link", "\\windows", false},
    {"link", "/etc/passwd", false},
    {"link", "sub\\..\\..\\outside", false},
    {"link", "sub/..\\..\\outside", false},
    // Inside, whichever separator is used.
    {"link", "docs\\readme.txt", true},
    {"a\\link", "..\\b/file", true},
    {"a\\b\\link", "..\\..", true},
    {"link", "c", true},
    {"link", "name:with colon", true},
};

class LinkTargets : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        fs::create_directories(dir.file("out"));
        settings.target_dir = dir.file("out") + "/";
    }
    void TearDown() override {
        settings.target_dir.clear();
        header.posix.link_target.clear();
    }
    bool allowed(const std::string& where, const std::string& target) {
        header.posix.link_target = target;
        return link_target_allowed(settings.target_dir + where);
    }
};

TEST_F(LinkTargets, BothSeparatorsAndEveryAbsoluteFormAreJudgedAlike) {
    for (const LinkCase& c : link_cases)
        EXPECT_EQ(allowed(c.where, c.target), c.allowed) << c.where << " -> " << c.target;
}

// A link already in the target is followed by its text, read the same way.
TEST_F(LinkTargets, LinksOnTheWayAreReadWithBothSeparators) {
    fs::create_directories(dir.file("out/inner"));
    fs::create_symlink("..\\..\\outside", dir.file("out/up"));
    fs::create_symlink("C:\\windows", dir.file("out/drive"));
    fs::create_symlink("inner\\..", dir.file("out/home"));
    EXPECT_FALSE(allowed("link", "up\\file"));
    EXPECT_FALSE(allowed("link", "drive/file"));
    EXPECT_FALSE(allowed("link", "home"));  // ".." after a name climbs from where the name leads
    EXPECT_TRUE(allowed("link", "inner\\file"));
}

}  // namespace
