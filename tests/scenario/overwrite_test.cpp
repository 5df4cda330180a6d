// Overwrite decisions as the user meets them: an entry DATA.BIN extracted
// over a file of that name that is absent, older, of the same date or newer,
// with the switches -f -u -n -c -y -z and the answers typed on a terminal or
// given on redirected input.
#include <gtest/gtest.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "support/harness.h"
#include "support/pty.h"

namespace fs = std::filesystem;

namespace {

// Builds a small self-extracting program for each case, puts a file in its way where the case
// needs one, runs it with switches and scripted answers, and checks the printed text, the files
// left behind and the error count or exit code. The strings a table row expects are composed
// first, from shown and compare_line. OverwriteTable then turns a row into a file and an archive,
// and run_row feeds the answers through a terminal or redirected input. The separate tests after
// the table cover what a row cannot express, such as several entries, a second name or missing
// directories.
const uint32_t entry_time = dos_time(2001, 5, 6, 7, 8, 10);

// huge: older, and 5 GiB (sparse), more than a size field holds.
enum class Disk { absent, older, same, newer, huge };

// On a terminal the question paces the answer. With redirected input only the typed text is used,
// so a wrong question there is caught by the expected output alone.
struct Answer {
    const char* question;  // the prompt that must show before the answer
    const char* typed;     // without the line end
};

// One line of the table, filled by position. The last member has a default, so a row names it only
// to force redirected input.
struct OverwriteRow {
    const char* label;
    Disk disk;
    bool continuation;  // the entry continues a file (appended at position 4)
    std::vector<std::string> switches;
    std::vector<Answer> answers;
    std::vector<std::string> expected;  // must appear, in this order
    // A null pointer means that DATA.BIN must not exist after the run, which is different from an
    // empty file.
    const char* data_bin;            // DATA.BIN afterwards
    // Counts what the entry itself causes. The test adds one more when no expected text reports a
    // finished extraction, so a row that only skips can have 0 here and still expect one error.
    int errors;
    bool redirected = false;  // answers from redirected input instead of a terminal
};

// Its length of 4 bytes is used elsewhere: it is the disk size in the comparison lines and the
// position at which a continuation is appended.
const char* const old_content = "old!";

// A name filled with blanks to the width of the status lines (13, or 26 for
// a name with a directory).
std::string shown(const std::string& name) {
    // The search starts at index 1, so a backslash in front of the name alone does not make it a
    // name with a directory. DATA.BIN has 8 characters and gets 5 blanks; a name that already
    // fills the width is returned unchanged.
    size_t width = name.find('\\', 1) == std::string::npos ? 13 : 26;
    return name.size() >= width ? name : name + std::string(width - name.size(), ' ');
}

// Both sizes are right-aligned in ten columns, so 4 is printed after nine blanks while 4294967295
// fills its column exactly. The dates are passed as finished text and must be written as the
// module prints them, year first with two digits.
std::string compare_line(int entry_size, const char* entry_date, long long disk_size, const char* disk_date) {
    char line[128];
    std::snprintf(line, sizeof line, "OBZ %10d %s, DISK %10lld %s\n", entry_size, entry_date, disk_size, disk_date);
    return line;
}

// "%s exists, " and the like: the display form, then a blank.
const std::string D = shown("DATA.BIN") + " ";
// Entry size 5 is the length of "fresh" and disk size 4 that of old_content; changing either text
// means changing these numbers too. The dates lie one day apart, as the test sets them.
const std::string compare_older = compare_line(5, "01-05-06 07:08:10", 4, "01-05-05 07:08:10");
const std::string compare_newer = compare_line(5, "01-05-06 07:08:10", 4, "01-05-07 07:08:10");
// A file larger than 4 GiB shows the largest size.
const std::string compare_huge = compare_line(5, "01-05-06 07:08:10", 4294967295ll, "01-05-05 07:08:10");
const std::string compare_same = compare_line(5, "01-05-06 07:08:10", 4, "01-05-06 07:08:10");
// The name stands here without padding, unlike in the other status lines, so shown must not be
// applied to it.
const std::string skipped = "Skipped DATA.BIN\n";
// The blanks after OK are part of the text. The test also searches for this ending to tell whether
// a row extracts anything.
const std::string extracting = "Extracting " + shown("DATA.BIN") + "  OK        \n";
const std::string appended = "Extracting " + shown("DATA.BIN") + " at position 4  OK        \n";

// Has to stay below the strings it uses: they are built at run time, in the order of their
// definition in this file, and a row placed above them would copy strings not yet constructed. In
// rows for a terminal a prompt and the text after its answer are separate expected strings,
// because the echoed answer may stand between them. Redirected answers are not echoed, so two of
// those rows join the prompts into one string.
const OverwriteRow rows[] = {
    {"MissingIsWritten", Disk::absent, false, {"-zm"}, {}, {extracting}, "fresh", 0},
    {"MissingWithFreshen", Disk::absent, false, {"-zm", "-f"}, {}, {D + "does not exist, " + skipped}, nullptr, 0},
    {"MissingWithUpdate", Disk::absent, false, {"-zm", "-u"}, {}, {extracting}, "fresh", 0},
    {"MissingContinuation", Disk::absent, true, {"-y"}, {}, {D + "does not exist, " + skipped}, nullptr, 0},
    {"OnlyNewKeepsExisting", Disk::older, false, {"-zm", "-n"}, {}, {D + "exists, " + skipped}, "old!", 0},
    {"UpdateKeepsNewer", Disk::newer, false, {"-zm", "-u"}, {}, {D + "is same or newer, " + skipped}, "old!", 0},
    {"UpdateKeepsSame", Disk::same, false, {"-zm", "-u"}, {}, {D + "is same or newer, " + skipped}, "old!", 0},
    {"FreshenKeepsSame", Disk::same, false, {"-zm", "-f"}, {}, {D + "is same or newer, " + skipped}, "old!", 0},
    {"FreshenStillAsks",
     Disk::older,
     false,
     {"-zm", "-f"},
     {{"Overwrite? ", "y"}},
     {compare_older + D + "exists, Overwrite? ", extracting},
     "fresh",
     0},
    {"UpdateWithYesReplacesOlder", Disk::older, false, {"-u", "-y"}, {}, {extracting}, "fresh", 0},
    {"SkipTimeCheckUpdateYesReplacesNewer", Disk::newer, false, {"-c", "-u", "-y"}, {}, {extracting}, "fresh", 0},
    {"SkipTimeCheckStillComparesWording",
     Disk::newer,
     false,
     {"-zm", "-c", "-u"},
     {{"Overwrite? ", "n"}, {"OK to extract to a new filename? ", "n"}},
     {compare_newer + D + "is same or newer, Overwrite? ", "OK to extract to a new filename? ", skipped},
     "old!",
     1},
    {"YesReplaces", Disk::newer, false, {"-y"}, {}, {extracting}, "fresh", 0},
    {"OverwriteLetterReplaces", Disk::older, false, {"-zmo"}, {}, {extracting}, "fresh", 0},
    // Yes to append answers continuations only.
    {"AppendLetterStillAsksToOverwrite",
     Disk::older,
     false,
     {"-zma"},
     {{"Overwrite? ", "y"}},
     {compare_older + D + "exists, Overwrite? ", extracting},
     "fresh",
     0},
    {"FileOverFourGigabytesAsked",
     Disk::huge,
     false,
     {"-zm"},
     {{"Overwrite? ", "y"}},
     {compare_huge + D + "exists, Overwrite? ", extracting},
     "fresh",
     0},
    {"NewerAsksSameOrNewer",
     Disk::newer,
     false,
     {"-zm"},
     {{"Overwrite? ", "y"}},
     {compare_newer + D + "is same or newer, Overwrite? ", extracting},
     "fresh",
     0},
    {"SameDateAsksSameOrNewer",
     Disk::same,
     false,
     {"-zm"},
     {{"Overwrite? ", "n"}, {"OK to extract to a new filename? ", "n"}},
     {compare_same + D + "is same or newer, Overwrite? ", "OK to extract to a new filename? ", skipped},
     "old!",
     1},
    {"OlderDeclinedTwice",
     Disk::older,
     false,
     {"-zm"},
     {{"Overwrite? ", "n"}, {"OK to extract to a new filename? ", "n"}},
     {compare_older + D + "exists, Overwrite? ", "OK to extract to a new filename? ", skipped},
     "old!",
     1},
    {"OlderDeclinedTwiceRedirected",
     Disk::older,
     false,
     {"-zm"},
     {{"Overwrite? ", "n"}, {"OK to extract to a new filename? ", "n"}},
     {compare_older + D + "exists, Overwrite? OK to extract to a new filename? " + skipped},
     "old!",
     1,
     true},
    {"DeclinedWithNewNameLetter",
     Disk::older,
     false,
     {"-zmn"},
     {{"Overwrite? ", "n"}},
     {compare_older + D + "exists, Overwrite? ", skipped},
     "old!",
     0},
    {"WrongAnswerAskedAgain",
     Disk::older,
     false,
     {"-zm"},
     {{"Overwrite? ", "yes "}, {"Yes, No, or Quit? ", "Ye"}},
     {"Overwrite? ", "\aYes, No, or Quit? ", extracting},
     "fresh",
     0},
    {"ContinuationOtherDateWithYes",
     Disk::older,
     true,
     {"-y"},
     {},
     {D + "is not the same date/time, " + skipped},
     "old!",
     1},
    {"ContinuationOtherDateYesSkipTimeCheck", Disk::older, true, {"-y", "-c"}, {}, {"OK        \n"}, "old!fresh", 0},
    {"ContinuationSameDateWithYes", Disk::same, true, {"-y"}, {}, {appended}, "old!fresh", 0},
    {"ContinuationAppendLetter", Disk::newer, true, {"-zma"}, {}, {appended}, "old!fresh", 0},
    {"ContinuationAsked",
     Disk::same,
     true,
     {"-zm"},
     {{"Append at position 4? ", "y"}},
     {D + "exists, Append at position 4? ", appended},
     "old!fresh",
     0},
    {"ContinuationAskedRedirected",
     Disk::same,
     true,
     {"-zm"},
     {{"Append at position 4? ", "y"}},
     {D + "exists, Append at position 4? " + appended},
     "old!fresh",
     0,
     true},
    {"ContinuationOtherDateDeclined",
     Disk::newer,
     true,
     {"-zm"},
     {{"Append at position 4? ", "n"}, {"OK to extract to a new filename? ", "n"}},
     {D + "is not the same date/time, Append at position 4? ", "OK to extract to a new filename? ", skipped},
     "old!",
     1},
    {"NewNameTyped",
     Disk::older,
     false,
     {"-zm"},
     {{"Overwrite? ", "n"}, {"OK to extract to a new filename? ", "y"}, {"(C/R skips): ", "new.bin"}},
     {compare_older + D + "exists, Overwrite? ", "Enter new filename (C/R skips): ",
      "Extracting " + shown("DATA.BIN") + " to " + shown("new.bin") + "  OK        \n"},
     "old!",
     0},
    {"NewNameLeftEmpty",
     Disk::older,
     false,
     {"-zm"},
     {{"Overwrite? ", "n"}, {"OK to extract to a new filename? ", "y"}, {"(C/R skips): ", ""}},
     {"Enter new filename (C/R skips): ", skipped},
     "old!",
     1,
     true},
};

// GoogleTest finds this by the namespace of the row type and uses it to describe a parameter.
// Without it the raw bytes of the structure would be printed.
void PrintTo(const OverwriteRow& row, std::ostream* os) { *os << row.label; }

// Runs the module over DATA.BIN in dir/work.
RunResult run_row(const TempDir& dir, const OverwriteRow& row, const std::string& sfx) {
    // A copy, since the row is shared constant data and the extra switch belongs to this run only.
    std::vector<std::string> args = row.switches;
    args.push_back("-i");  // no progress indicator: the status lines stay exact
    // The Windows module under wine gets every row's answers redirected: on
    // a terminal wine's console redraws the screen with its own sequences.
    if (row.redirected || is_windows_program(sfx)) {
        // The answers are joined in advance, one line each, so "n" and "n" become "n\nn\n". No
        // prompt is waited for; the module takes the next line whenever it asks.
        RunOptions options;
        options.cwd = dir.file("work");
        for (const Answer& a : row.answers) options.stdin_text += std::string(a.typed) + "\n";
        return run_program(sfx, args, options);
    }
    std::vector<PtyStep> steps;
    // Each answer is tied to its prompt, so that a missing or reworded question cannot be answered
    // by accident. An empty typed text still sends the line end, which is how NewNameLeftEmpty
    // presses return.
    for (const Answer& a : row.answers) steps.push_back({a.question, std::string(a.typed) + "\n", 50});
    return run_in_pty(sfx, args, dir.file("work"), steps);
}

class OverwriteTable : public ::testing::TestWithParam<OverwriteRow> {};

// Prepares the disk, packs the entry, runs it, then checks the output in order, the absence of
// questions, the file and the error count. The output is added to the failure messages, because
// one wrong decision usually shows in several of these checks.
TEST_P(OverwriteTable, DecidesAsTheRowSays) {
    const OverwriteRow& row = GetParam();
    TempDir dir;
    fs::create_directories(dir.file("work"));
    // For an absent file only the directory is made, which is still needed as the working
    // directory of the run.
    if (row.disk != Disk::absent) {
        dir.write("work/DATA.BIN", old_content);
        // 5 shifted by 30 is 5368709120, too large for an int, hence the wide type. Growing the
        // file also changes its modification time, so this must come before the time is set.
        if (row.disk == Disk::huge) fs::resize_file(dir.file("work/DATA.BIN"), uintmax_t{5} << 30);
        // A DOS date and time holds the date in its upper 16 bits, with the day of the month
        // lowest. Adding 1 << 16 therefore turns 6 May into 7 May and subtracting it gives 5 May;
        // neither leaves the month, so no carry has to be handled.
        uint32_t day = 1u << 16;
        bool older = row.disk == Disk::older || row.disk == Disk::huge;
        // DOS times count in steps of two seconds. The 10 seconds of entry_time are even, so the
        // file gets exactly the entry's time and the rows for the same date really compare equal.
        set_mtime(dir.file("work/DATA.BIN"), local_time_of_dos(older                     ? entry_time - day
                                                               : row.disk == Disk::newer ? entry_time + day
                                                                                         : entry_time));
    }
    Bytes data = to_bytes("fresh");
    HeaderFields entry = stored_entry("DATA.BIN", data);
    entry.date_time = entry_time;
    // The position equals the length of old_content, so an accepted append gives "old!fresh"
    // without a gap or an overlap. Rows that print "position 4" depend on it.
    if (row.continuation) {
        entry.flags = 0x08;
        entry.ext_position = 4;
    }
    std::string sfx = write_sfx(dir.file("TEST.EXE"), make_archive(main_header(), {{entry, data}}));

    RunResult r = run_row(dir, row, sfx);

    // Search position behind the last match. Moving it past the whole match keeps the order and
    // prevents two expected texts from being satisfied by the same piece of output.
    size_t at = 0;
    // Taken by value, because the text may be altered below while the row must stay as it is.
    for (std::string text : row.expected) {
        // The Windows module prints the largest size with its 32-bit long.
        if (size_t m = text.find("4294967295"); m != std::string::npos && is_windows_program(sfx))
            text.replace(m, 10, "        -1");
        // A missing text ends the test at once: without a position to continue from, the later
        // searches would say nothing about order.
        size_t found = r.out.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing (in order): " << text << "\n--- output:\n" << r.out;
        at = found + text.size();
    }
    // A row without answers also claims that nothing was asked. "Append at position" does not
    // clash with the status line of an append, which reads "Extracting" and then "at position 4".
    if (row.answers.empty()) {
        for (const char* question : {"Overwrite? ", "Append at position", "OK to extract to a new filename? "})
            EXPECT_EQ(r.out.find(question), std::string::npos) << r.out;
    }
    if (row.data_bin) {
        EXPECT_EQ(dir.read("work/DATA.BIN"), row.data_bin) << r.out;
    } else {
        EXPECT_FALSE(dir.exists("work/DATA.BIN")) << r.out;
    }
    // A run that extracted nothing at all counts one error of its own.
    bool extracted = false;
    // Derived from the expected texts and not from the output, so a run that extracts against the
    // row's wish cannot adjust its own expectation.
    for (const std::string& text : row.expected) extracted |= text.find("OK        \n") != std::string::npos;
    if (!extracted) {
        EXPECT_EQ(r.out.find("Extracting"), std::string::npos) << r.out;
    }
    // OlderDeclinedTwice has 1 and extracts nothing, which makes 2. OnlyNewKeepsExisting has 0 and
    // expects 1. YesReplaces has 0 and extracts, so it expects no error line at all.
    int errors = row.errors + (extracted ? 0 : 1);
    std::string found_errors = "Found     " + std::to_string(errors) + " error(s)!";
    if (errors) {
        EXPECT_NE(r.out.find(found_errors), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.out.find("error(s)!"), std::string::npos) << r.out;
    }
}

// The label becomes the last part of the test's name. GoogleTest therefore needs labels that are
// unique and made of letters and digits; a blank or a dash in one would be rejected.
INSTANTIATE_TEST_SUITE_P(Rows, OverwriteTable, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<OverwriteRow>& info) { return info.param.label; });

// The answer Global replaces the file in question and every later one
// without asking again.
TEST(OverwriteGlobal, AnsweredOnceCoversTheRun) {
    TempDir dir;
    fs::create_directories(dir.file("work"));
    std::vector<std::pair<HeaderFields, Bytes>> entries;
    // Each entry's content carries its own name, so data written to the wrong file would show in
    // the comparison below.
    for (const char* name : {"ONE.BIN", "TWO.BIN", "THREE.BIN"}) {
        dir.write(std::string("work/") + name, "old");
        Bytes data = to_bytes(std::string("new ") + name);
        entries.push_back({stored_entry(name, data), data});
    }
    std::string sfx = write_sfx(dir.file("TEST.EXE"), make_archive(main_header(), entries));
    // Only one answer is scripted. A question about the second or third file would find no reply.
    RunResult r = run_in_pty(sfx, {"-zm", "-i"}, dir.file("work"), {{"Overwrite? ", "g\n", 50}});
    // ONE.BIN is padded from 7 to 13 characters and followed by one blank, hence the seven blanks.
    // The files have just been written and keep the current time, which is why the wording for a
    // newer file is expected.
    ASSERT_NE(r.out.find("ONE.BIN       is same or newer, Overwrite? "), std::string::npos) << r.out;
    // The first and the last occurrence are the same only if there is exactly one; the check above
    // has already ruled out that there is none.
    EXPECT_EQ(r.out.find("Overwrite? "), r.out.rfind("Overwrite? ")) << "asked more than once:\n" << r.out;
    for (const char* name : {"ONE.BIN", "TWO.BIN", "THREE.BIN"})
        EXPECT_EQ(dir.read(std::string("work/") + name), std::string("new ") + name) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
}

// Quit at the question ends the run with code 1 and leaves the file alone.
TEST(OverwriteQuit, LeavesTheFileAndEndsWithCode1) {
    TempDir dir;
    fs::create_directories(dir.file("work"));
    dir.write("work/DATA.BIN", old_content);
    Bytes data = to_bytes("fresh");
    std::string sfx =
        write_sfx(dir.file("TEST.EXE"), make_archive(main_header(), {{stored_entry("DATA.BIN", data), data}}));
    // The prompt ends alike for older and newer files, so the entry's date does not matter here
    // and is left as stored_entry gives it.
    RunResult r = run_in_pty(sfx, {"-zm"}, dir.file("work"), {{"Overwrite? ", "q\n", 50}});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(dir.read("work/DATA.BIN"), old_content);
    EXPECT_EQ(r.out.find("Extracting"), std::string::npos) << r.out;
}

// A typed name that exists goes through its own comparison and question;
// a No there asks for a name again.
TEST(OverwriteNewName, ExistingNameIsQuestionedItself) {
    TempDir dir;
    fs::create_directories(dir.file("work"));
    dir.write("work/DATA.BIN", old_content);
    dir.write("work/other.bin", "other");
    // One day after the entry, which fixes both the wording and the date in the second question.
    // DATA.BIN keeps the current time, since its own comparison is not examined.
    set_mtime(dir.file("work/other.bin"), local_time_of_dos(entry_time + (1u << 16)));
    Bytes data = to_bytes("fresh");
    HeaderFields entry = stored_entry("DATA.BIN", data);
    entry.date_time = entry_time;
    std::string sfx = write_sfx(dir.file("TEST.EXE"), make_archive(main_header(), {{entry, data}}));
    // The steps follow each other strictly: the second "Overwrite? " belongs to other.bin. After
    // that No the module goes straight to the name prompt, without asking again whether a new name
    // is wanted, so no step stands for that question.
    RunResult r = run_in_pty(sfx, {"-zm", "-i"}, dir.file("work"),
                             {{"Overwrite? ", "n\n", 50},
                              {"OK to extract to a new filename? ", "y\n", 50},
                              {"(C/R skips): ", "other.bin\n", 50},
                              {"Overwrite? ", "n\n", 50},
                              {"(C/R skips): ", "third.bin\n", 50}});
    // The disk size 5 is the length of "other". DATA.BIN would show 4, so this line can only come
    // from the comparison with the typed name.
    std::string other_question = compare_line(5, "01-05-06 07:08:10", 5, "01-05-07 07:08:10") +
                                 shown("other.bin") + " is same or newer, Overwrite? ";
    size_t asked = r.out.find(other_question);
    ASSERT_NE(asked, std::string::npos) << r.out;
    // Searching from the second question onwards keeps the first name prompt, which was printed
    // earlier, from satisfying the check.
    EXPECT_NE(r.out.find("Enter new filename (C/R skips): ", asked), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("work/other.bin"), "other");
    EXPECT_EQ(dir.read("work/DATA.BIN"), old_content);
    EXPECT_EQ(dir.read("work/third.bin"), "fresh") << r.out;
    // The refusals on the way count as no error once the entry has been written under some name.
    EXPECT_EQ(r.exit_code, 0) << r.out;
}

// The directories of a new file are made after one question for the whole
// path, and none are made when it is refused.
TEST(OverwriteDirectories, OneQuestionForAllMissingDirectories) {
    for (const char* answer : {"y", "n"}) {
        TempDir dir;
        fs::create_directories(dir.file("work"));
        Bytes data = to_bytes("deep");
        std::string sfx = write_sfx(dir.file("TEST.EXE"),
                                    make_archive(main_header(), {{stored_entry("A\\B\\DATA.BIN", data), data}}));
        // Both rounds share the script. After "y" the second question does not come up and its
        // step stays unused; after "n" it follows the failed open.
        RunResult r = run_in_pty(sfx, {"-zm", "-i"}, dir.file("work"),
                                 {{"Create this directory? ", std::string(answer) + "\n", 50},
                                  {"OK to extract to a new filename? ", "n\n", 50}});
        EXPECT_NE(r.out.find("A\\B\\DATA.BIN, Create this directory? "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Create this directory? "), r.out.rfind("Create this directory? ")) << r.out;
        if (answer[0] == 'y') {
            EXPECT_EQ(dir.read("work/A/B/DATA.BIN"), "deep") << r.out;
        } else {
            // Looking at the outer directory is enough, as B could not exist without it.
            EXPECT_FALSE(dir.exists("work/A")) << r.out;
            EXPECT_NE(r.out.find("Can't open A\\B\\DATA.BIN\nOK to extract to a new filename? "), std::string::npos)
                << r.out;
        }
    }
}

// Redirected input that types the same new name after every failure gives
// up on the entry after a few rounds; the run ends. Directories stand in the
// way of both names, so that every open fails.
TEST(NewName, SameNameFromRedirectedInputGivesUp) {
    TempDir dir;
    Bytes data = to_bytes("data\n");
    // The second entry shows that only the first is given up: the run has to go on and extract it.
    std::string exe = write_sfx(dir.file("TEST.EXE"), make_archive(main_header(), {{stored_entry("A.TXT", data), data},
                                                                                  {stored_entry("B.TXT", data), data}}));
    // The input is nothing but "y", so that is both the answer to the questions and the file name
    // typed at the prompt. A directory of that name makes the retry fail each time.
    fs::create_directories(dir.file("A.TXT"));
    fs::create_directories(dir.file("y"));
    RunOptions options;
    options.cwd = dir.path;
    // A module that asked forever would be stopped here and fail the test instead of hanging the
    // suite.
    options.timeout_seconds = 20;
    RunResult r = run_with_yes(exe, {}, options);
    // Three name prompts are allowed before the entry is dropped. The output is cut to 3000
    // characters in the messages, because an endless loop could have printed a great deal.
    EXPECT_EQ(count_of(r.out, "Enter new filename"), 3u) << r.out.substr(0, 3000);
    EXPECT_NE(r.out.find("Skipped A.TXT\n"), std::string::npos) << r.out.substr(0, 3000);
    EXPECT_EQ(dir.read("B.TXT"), "data\n");
    EXPECT_NE(r.out.find("Found     1 error(s)!"), std::string::npos) << r.out.substr(0, 3000);
    EXPECT_EQ(r.exit_code, 2);
}

}  // namespace
