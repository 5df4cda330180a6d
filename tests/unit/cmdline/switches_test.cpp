// Commands and switches in-process: every word and what it sets or how it
// ends the run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cmdline/selection.h"
#include "cmdline/switches.h"
#include "common/records.h"
#include "support/harness.h"
#include "support/pty.h"

namespace {

// Feeds lists of command-line words to classify_argument, one word at a time, and checks what they
// leave in the shared settings, command_line and name_list records, or with which message and exit
// code they end the run. A row of the main table is one command line, with a check for the good
// ones and a message for the fatal ones. The driving test opens a new InProcessRun per row, and a
// fatal word reaches it as a RunEnded exception. Rows that depend on work done after the last word
// also run finish_settings. A smaller table then tests has_value.
struct CommandLineCase {
    std::vector<std::string> words;
    bool finish;                                  // run finish_settings afterwards
    // Called with the global settings once the words went through, and only in rows without a
    // message, which is why fatal rows can leave it null.
    std::function<void(const Settings&)> check;   // null: nothing to check
    // Compared with the last line of the run's output, so text printed ahead of it does not make a
    // row fail.
    std::string message;                          // fatal message, "" = none
    // Read only when a message is given; the 0 in the other rows is not compared with anything.
    int exit_code;                                // of the fatal message
};

// The braces pick the iterator-range constructor, because a pointer to const char* does not
// convert to a string. The result owns copies of the words and can be compared directly with
// command_line.arg_table.
std::vector<std::string> args(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// Gives n different bare words, F0, F1 and so on, for filling the argument table to its limit.
// None starts with a switch prefix or ends like a directory, so each one counts as a name.
std::vector<std::string> many_names(int n) {
    std::vector<std::string> words;
    for (int i = 0; i < n; ++i) words.push_back(std::string(1, 'F').append(std::to_string(i)));
    return words;
}

// The lambdas capture nothing: apart from the settings passed in, they read the globals
// command_line and name_list, so they must run before the next row's words are classified. Rows do
// not build on each other and can be added or moved freely.
const CommandLineCase command_line_cases[] = {
    // No words: extract with paths, every entry.
    {{}, true, [](const Settings& s) {
         EXPECT_EQ(s.command, 'X');
         EXPECT_EQ(s.strip_paths, 0);
         // With no name given, *.* stands in both the argument table and the name list, so later
         // code finds a pattern to match instead of an empty list.
         EXPECT_EQ(command_line.arg_table, args({"*.*"}));
         EXPECT_EQ(name_list_count(name_list), 1);
         EXPECT_EQ(name_list_get(name_list, 0), "*.*");
     }, "", 0},
    // Letters toggle, also across words and within one word.
    {args({"-y", "-y"}), false, [](const Settings& s) { EXPECT_EQ(s.assume_yes, 0); }, "", 0},
    {args({"-yn"}), false, [](const Settings& s) { EXPECT_EQ(s.assume_yes, 1); EXPECT_EQ(s.only_new, 1); }, "", 0},
    {args({"-y", "-y-n+"}), false, [](const Settings& s) { EXPECT_EQ(s.assume_yes, 0); EXPECT_EQ(s.only_new, 1); }, "", 0},
    {args({"-Y"}), false, [](const Settings& s) { EXPECT_EQ(s.assume_yes, 1); }, "", 0},
    {args({"-hh"}), false, [](const Settings& s) { EXPECT_EQ(s.show_help, 0); }, "", 0},
    {args({"-h+", "-?"}), false, [](const Settings& s) { EXPECT_EQ(s.show_help, 0); }, "", 0},
    {args({"/?"}), false, [](const Settings& s) { EXPECT_EQ(s.show_help, 1); }, "", 0},
    // The first prefix seen stays the prefix.
    {args({"/y", "-n"}), false, [](const Settings& s) {
         // The slash came first and became the prefix, so -n is no longer a switch: only_new stays
         // 0 and the word is kept as a name.
         EXPECT_EQ(s.assume_yes, 1);
         EXPECT_EQ(s.only_new, 0);
         EXPECT_EQ(command_line.arg_table, args({"-n"}));
     }, "", 0},
    {args({"--", "-x"}), true, [](const Settings& s) {
         // The doubled prefix ends the switches and is not itself stored, which is how a file
         // whose name starts with a dash can be given.
         EXPECT_EQ(s.cmd_x, 0);
         EXPECT_EQ(command_line.arg_table, args({"-x"}));
     }, "", 0},
    {args({"//"}), false, [](const Settings&) { EXPECT_TRUE(command_line.end_of_switches); }, "", 0},
    {args({"-", "/y"}), false, [](const Settings& s) {
         // The lone dash is not stored as a name either, and the /y after it is taken as a name,
         // not as a switch.
         EXPECT_EQ(s.assume_yes, 0);
         EXPECT_EQ(command_line.arg_table, args({"/y"}));
     }, "", 0},
    // Levels and their limits.
    {args({"-i"}), false, [](const Settings& s) { EXPECT_EQ(s.progress_mode, 1); }, "", 0},
    {args({"-i2"}), false, [](const Settings& s) { EXPECT_EQ(s.progress_mode, 3); }, "", 0},
    {args({"-i3"}), false, nullptr, "Invalid switch: -i3", 7},
    {args({"-p0"}), false, [](const Settings& s) { EXPECT_EQ(s.path_match, 1); }, "", 0},
    {args({"-p1"}), false, nullptr, "Invalid switch: -p1", 7},
    {args({"-&s", "-p1"}), false, [](const Settings& s) { EXPECT_EQ(s.path_match, 2); }, "", 0},
    {args({"-&s", "-i3", "-y3"}), false, [](const Settings& s) {
         // A level is stored one above its digit, so 3 becomes 4 and 0 becomes 1, which leaves 0
         // to mean off. The -&s must come first: -i3 without it ends the run.
         EXPECT_EQ(s.progress_mode, 4);
         EXPECT_EQ(s.assume_yes, 4);
     }, "", 0},
    {args({"-&t", "-p1"}), false, nullptr, "Invalid switch: -p1", 7},
    {args({"-y0"}), false, [](const Settings& s) { EXPECT_EQ(s.assume_yes, 1); }, "", 0},
    {args({"-y1"}), false, nullptr, "Invalid switch: -y1", 7},
    {args({"-y4"}), false, nullptr, "Invalid switch: -y4", 7},  // 4 is no level: read as a letter
    {args({"-a1"}), false, [](const Settings& s) { EXPECT_EQ(s.ansi_comments, 2); }, "", 0},
    {args({"-a2"}), false, nullptr, "Invalid switch: -a2", 7},
    {args({"-r1"}), true, [](const Settings& s) { EXPECT_EQ(s.recover, 2); EXPECT_EQ(s.keep_partial, 1); }, "", 0},
    {args({"-r"}), true, [](const Settings& s) { EXPECT_EQ(s.recover, 1); EXPECT_EQ(s.keep_partial, 1); }, "", 0},
    {args({"-*"}), false, [](const Settings& s) { EXPECT_EQ(s.no_effect, 0); }, "", 0},
    {args({"-*1y"}), false, [](const Settings& s) { EXPECT_EQ(s.no_effect, 0); EXPECT_EQ(s.assume_yes, 1); }, "", 0},
    {args({"-*2"}), false, nullptr, "Invalid switch: -*2", 7},
    {args({"-q"}), false, nullptr, "Invalid switch: -q", 7},
    {args({"-yo"}), false, nullptr, "Invalid switch: -yo", 7},
    {args({"-m", "-y"}), false, nullptr, "Invalid switch: -m", 7},
    // The password.
    {args({"-gSecret"}), true, [](const Settings& s) { EXPECT_EQ(s.garble, 1); EXPECT_EQ(s.password, "Secret"); }, "", 0},
    {args({"-g5"}), true, [](const Settings& s) { EXPECT_EQ(s.password, "5"); }, "", 0},
    {args({"-g"}), true, nullptr, "Password option missing", 7},
    {args({"-gX", "-g-"}), true, [](const Settings& s) { EXPECT_EQ(s.garble, 0); EXPECT_EQ(s.password, "X"); }, "", 0},
    // Disk space and its reserve.
    {args({"-d500k"}), false, [](const Settings& s) {
         EXPECT_EQ(s.check_disk_space, 1);
         // The suffix k multiplies by 1000, not 1024: 500k is 500 * 1000 = 500000.
         EXPECT_EQ(s.disk_reserve, 500000);
     }, "", 0},
    {args({"-d"}), false, [](const Settings& s) { EXPECT_EQ(s.check_disk_space, 1); EXPECT_EQ(s.disk_reserve, 0); }, "", 0},
    {args({"-d12x"}), false, [](const Settings& s) { EXPECT_EQ(s.disk_reserve, 12); }, "", 0},
    {args({"-d-3K"}), false, [](const Settings& s) { EXPECT_EQ(s.disk_reserve, -3000); }, "", 0},
    {args({"-dx"}), false, [](const Settings& s) { EXPECT_EQ(s.check_disk_space, 1); EXPECT_EQ(s.disk_reserve, 0); }, "", 0},
    {args({"-d+", "-d+"}), false, [](const Settings& s) { EXPECT_EQ(s.check_disk_space, 1); }, "", 0},
    // The volume label's drive.
    {args({"-$c"}), true, [](const Settings& s) { EXPECT_EQ(s.volume_label, 1); EXPECT_EQ(s.label_drive, 'C'); }, "", 0},
    {args({"-$c:"}), true, [](const Settings& s) { EXPECT_EQ(s.label_drive, 'C'); }, "", 0},
    {args({"-$cd"}), false, nullptr, "Invalid switch: -$cd", 7},
    {args({"-$1"}), false, nullptr, "Invalid switch: -$1", 7},
    {args({"-$", "D:\\GAMES\\"}), true, [](const Settings& s) { EXPECT_EQ(s.label_drive, 'D'); }, "", 0},
    {args({"-$", "d:games/"}), true, [](const Settings& s) {
         // The -$ carries no letter of its own here, so the drive is taken from the target
         // directory and upper-cased: d: gives D.
         EXPECT_EQ(s.label_drive, 'D');
         EXPECT_EQ(s.target_dir, "d:games/");  // a host path keeps its case
     }, "", 0},
    // The -z letters.
    {args({"-zov"}), false, [](const Settings& s) {
         // Letters after -z set flags of their own, and the letters as typed are also kept in
         // yes_letters. A letter that was not given leaves its flag at 0.
         EXPECT_EQ(s.yes_overwrite, 1);
         EXPECT_EQ(s.yes_next_volume, 1);
         EXPECT_EQ(s.yes_append, 0);
         EXPECT_EQ(s.yes_letters, "ov");
     }, "", 0},
    {args({"-zo", "-zo-"}), false, [](const Settings& s) { EXPECT_EQ(s.yes_overwrite, 0); }, "", 0},
    {args({"-zACKMNORV"}), false, [](const Settings& s) {
         // Eight letters and eight flags: the sum reaches 8 when each flag is 1. It shows that
         // capitals work like small letters, but not which letter sets which flag; the -zov row
         // does that for two of them.
         EXPECT_EQ(s.yes_append + s.yes_create_dir + s.yes_disk_space + s.yes_extract + s.yes_new_name +
                       s.yes_overwrite + s.flush_type_ahead + s.yes_next_volume,
                   8);
     }, "", 0},
    {args({"-zr+a"}), false, [](const Settings& s) { EXPECT_EQ(s.flush_type_ahead, 1); EXPECT_EQ(s.yes_append, 1); }, "", 0},
    {args({"-zx"}), false, nullptr, "Invalid switch: x", 7},
    {args({"-zOx"}), false, nullptr, "Invalid switch: Ox", 7},
    {args({"-z1"}), false, nullptr, "Invalid switch: 1", 7},
    {args({"-z", "-z+"}), false, [](const Settings& s) { EXPECT_EQ(s.yes_letters, ""); EXPECT_EQ(s.yes_overwrite, 0); }, "", 0},
    // The start volume.
    {args({"-#3"}), false, [](const Settings& s) { EXPECT_EQ(s.start_volume, 3); }, "", 0},
    {args({"-#70000"}), false, [](const Settings& s) { EXPECT_EQ(s.start_volume, 70000 - 65536); }, "", 0},
    {args({"-#"}), false, [](const Settings& s) { EXPECT_EQ(s.start_volume, 0); }, "", 0},
    // The command.
    {args({"-e", "-x"}), true, [](const Settings& s) { EXPECT_EQ(s.command, 'X'); EXPECT_EQ(s.strip_paths, 1); }, "", 0},
    {args({"-x"}), true, [](const Settings& s) { EXPECT_EQ(s.command, 'X'); EXPECT_EQ(s.strip_paths, 0); }, "", 0},
    {args({"-v"}), true, [](const Settings& s) { EXPECT_EQ(s.command, 'L'); EXPECT_EQ(s.verbose_list, 1); }, "", 0},
    {args({"-l", "-t"}), true, [](const Settings& s) { EXPECT_EQ(s.command, 'L'); EXPECT_EQ(s.verbose_list, 0); }, "", 0},
    {args({"-t", "-v"}), true, [](const Settings& s) { EXPECT_EQ(s.command, 'T'); }, "", 0},
    {args({"l"}), true, [](const Settings& s) {
         // Without a prefix the l is a name and not the list command, so the command stays at X.
         EXPECT_EQ(s.command, 'X');
         EXPECT_EQ(command_line.arg_table, args({"l"}));
     }, "", 0},
    // The target directory: only the first bare word, only before a name.
    {args({"C:\\DEST\\", "FILE.TXT"}), true, [](const Settings& s) {
         // The closing backslash marks the word as a directory, so it goes to target_dir and is
         // left out of the argument table.
         EXPECT_EQ(s.target_dir, "C:\\DEST\\");
         EXPECT_EQ(command_line.arg_table, args({"FILE.TXT"}));
     }, "", 0},
    {args({"FILE.TXT", "C:\\DEST\\"}), false, [](const Settings& s) {
         // Once a name has been seen, a word in directory form is one more name and target_dir
         // stays empty.
         EXPECT_EQ(s.target_dir, "");
         EXPECT_EQ(command_line.arg_table, args({"FILE.TXT", "C:\\DEST\\"}));
     }, "", 0},
    {args({"C:\\DEST\\", "SUB\\"}), false, [](const Settings& s) {
         // The target is already taken by the first word, so the second directory does not replace
         // it and becomes a name.
         EXPECT_EQ(s.target_dir, "C:\\DEST\\");
         EXPECT_EQ(command_line.arg_table, args({"SUB\\"}));
     }, "", 0},
    {args({"-y", "Dest/Sub/", "a.txt"}), true, [](const Settings& s) {
         // A forward slash marks a directory as well, and the switch before it does not use up the
         // place of the first bare word.
         EXPECT_EQ(s.target_dir, "Dest/Sub/");
         EXPECT_EQ(command_line.arg_table, args({"a.txt"}));
         // The name list holds the upper-cased form for matching, while the argument table above
         // keeps a.txt as typed.
         EXPECT_EQ(name_list_get(name_list, 0), "A.TXT");
     }, "", 0},
    {args({"D:"}), false, [](const Settings& s) { EXPECT_EQ(s.target_dir, "D:"); }, "", 0},
    // The -w name keeps its case; without one the run ends.
    {args({"-wOut.Txt"}), true, [](const Settings& s) { EXPECT_EQ(s.write_to, 1); EXPECT_EQ(s.write_name, "Out.Txt"); }, "", 0},
    {args({"-w"}), true, nullptr, "Missing filename argument for -jw", 7},
    // An empty word names nothing.
    {args({"", "a"}), true, [](const Settings&) { EXPECT_EQ(command_line.arg_table, args({"a"})); }, "", 0},
    // The argument table.
    {many_names(64), true, [](const Settings&) {
         // 64 is the last count that fits. The next row adds one more name and ends the run while
         // the words are still being classified, without finish_settings.
         EXPECT_EQ(command_line.arg_table.size(), 64u);
         EXPECT_EQ(name_list_count(name_list), 64);
     }, "", 0},
    {many_names(65), false, nullptr, "Arg table overflow", 7},
    // The debug letters.
    {args({"-&b16384"}), false, [](const Settings& s) { EXPECT_EQ(s.debug, 1); EXPECT_EQ(s.debug_letters, "b16384"); }, "", 0},
};

// One loop serves good and fatal rows alike: the words run inside a try block, and whether the row
// has a message decides which expectations apply afterwards.
TEST(CommandLine, WordsGiveTheirSettingsOrEndTheRun) {
    for (const CommandLineCase& c : command_line_cases) {
        std::string line;
        // The brackets make an empty word visible in the failure trace, where it shows as [].
        for (const std::string& w : c.words) line += "[" + w + "] ";
        SCOPED_TRACE(line);
        InProcessRun run;
        // Stays at -1 unless RunEnded is caught, so a run ended with code 0 can still be told from
        // one that went through.
        int ended = -1;
        try {
            // Order matters, since the prefix, the toggles and the target directory depend on
            // earlier words. An exception skips the remaining words and finish_settings.
            for (const std::string& w : c.words) classify_argument(w.c_str());
            if (c.finish) finish_settings();
        } catch (const RunEnded& e) {
            ended = e.code;
        }
        std::string out = run.output();
        if (c.message.empty()) {
            EXPECT_EQ(ended, -1) << out;
            // Words that are accepted must not print anything.
            EXPECT_EQ(out, "");
            if (c.check) c.check(settings);
        } else {
            EXPECT_EQ(ended, c.exit_code);
            // The newline in front makes the message match as a whole line, so a longer line that
            // merely ends in the same words fails.
            std::string tail = "\n" + c.message + "\n";
            // Guards the subtraction below: with a shorter output the unsigned difference would
            // wrap and substr would throw. Being an ASSERT, it also stops the rows that follow.
            ASSERT_GE(out.size(), tail.size()) << out;
            EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
        }
    }
}

// A single sign is a setting and not a value, but a sign with more behind it is a value. The table
// above relies on the same split: -g- turns garble off and keeps the password X, while -d-3K gives
// a reserve of -3000.
TEST(CommandLine, HasValueIsFalseOnlyForNothingAndSigns) {
    struct Row {
        const char* rest;
        bool value;
    } rows[] = {{"", false}, {"+", false}, {"-", false}, {"++", true}, {"-1", true}, {"0", true}, {"x", true}};
    for (const Row& r : rows) EXPECT_EQ(has_value(r.rest), r.value) << r.rest;
}

}  // namespace
