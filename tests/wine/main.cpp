// The wine suite's main: wine's settings for every Windows program the tests
// start, and the scenarios of the shared tables that wine cannot show, each
// with its reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Scenarios of the shared tables left out under wine, and why.
const char* const not_under_wine[] = {
    // On a pseudo-terminal wine's console redraws the screen with its own
    // cursor and erase sequences, so a terminal transcript cannot be
    // compared byte for byte; the Windows dialogue is tested from
    // redirected input (the overwrite rows, the retry dialogue) instead.
    "Extraction.WriteToTheTerminal",
    "OverwriteDirectories.OneQuestionForAllMissingDirectories",
    "OverwriteGlobal.AnsweredOnceCoversTheRun",
    "OverwriteNewName.ExistingNameIsQuestionedItself",
    "OverwriteQuit.LeavesTheFileAndEndsWithCode1",
    // A device name from the archive is a file on a POSIX host only; the
    // Windows form is in the hostile-name table.
    "Extraction.DeviceNamesFromTheArchiveAreFilesAndTypedOnesDevices",
    // wine reports a write past the file-size limit (EFBIG) as
    // ERROR_GEN_FAILURE, a device error; a full Windows disk is
    // ERROR_DISK_FULL, tested through the fault seam (DiskFullNotAsked).
    "Cases/FullDisk.*",
    // wine hides a dangling Unix symbolic link from every Windows call (no
    // attributes, no directory entry) and follows it on create; Windows
    // shows such a link as a reparse point, which the host refuses.
    "Table/HostileName.WritesBelowTheTargetOrRefuses/DanglingLink",
    // x writes upper-cased paths on Windows, as DOS does, where these rows
    // expect the stored case that a case-sensitive host keeps; the Windows
    // form is tested by Packed.ExtractsDirectoriesWithXAndBareNamesWithE and
    // the hostile-name table.
    "Lines/Announce.StatusLineAndPlace/StoredCaseKept",
    "Lines/Announce.StatusLineAndPlace/BinaryFromAnotherSystem",
    // The POSIX time-zone rules in TZ belong to the C library of a POSIX
    // host; Windows takes its time zone from its own settings.
    "Extraction.DosDatesFollowTheTimeZoneRules",
    nullptr,
};

// Scenarios that need the machine to themselves: wine turns SIGINT into
// Ctrl-C for the program, but late, and under the load of a parallel test
// run the entry is often written whole before the break arrives. The flag
// --alone runs just these (CTest runs them so, with nothing beside them,
// and again when the break came too late); without it they are left out.
const char* const alone_under_wine = "Interrupted.*";

}  // namespace

int main(int argc, char** argv) {
    setenv("WINEPREFIX", WINE_PREFIX, 0);
    setenv("WINEDEBUG", "-all", 1);
    bool alone = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--alone") {
            alone = true;
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (alone) GTEST_FLAG_SET(filter, alone_under_wine);
    std::string filter = GTEST_FLAG_GET(filter);
    std::string excluded;
    for (const char* const* name = not_under_wine; *name; ++name) excluded += std::string(":") + *name;
    if (!alone) excluded += std::string(":") + alone_under_wine;
    if (!excluded.empty())
        GTEST_FLAG_SET(filter, filter + (filter.find('-') == std::string::npos ? "-" : "") + excluded.substr(1));
    return RUN_ALL_TESTS();
}
