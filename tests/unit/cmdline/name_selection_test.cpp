// File-name selection: which entries a pattern selects in each matching
// mode, the name list's growth and limit, list files and the report of
// arguments that could not be stored.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cmdline/selection.h"
#include "cmdline/switches.h"
#include "common/records.h"
#include "support/harness.h"
#include "support/pty.h"

namespace {

// Puts the name into the global header that select_entry works from. A negative name_offset means
// the offset is derived from the stored name, so "DOCS\A.TXT" gets 5; other values let a test set
// an offset that disagrees with the name.
void set_entry(const std::string& name, int name_offset = -1) {
    std::snprintf(header.name, sizeof header.name, "%s", name.c_str());
    header.name_offset = static_cast<uint16_t>(name_offset >= 0 ? name_offset : path_prefix_length(header.name));
}

// The rows pin down DOS-style rules. '*' runs up to the next dot and what follows it in that part
// is not compared, so "A*B.C" takes "AXYZ.C". '?' may stand for nothing at the end of a part
// ("FILE?" takes "FILE") but not in the middle ("READ?E" refuses "READE"). Trailing dots in a
// pattern match the end of the name, and "*.*" alone matches everything, even an empty name. Case
// is ignored for ASCII letters, not for bytes such as 0xE4.
TEST(Selection, WildcardMatchOfBareNames) {
    struct Row {
        const char* pattern;
        const char* name;
        int match;
    } rows[] = {
        {"*", "README", 1},         {"*", "README.TXT", 0},   {"*.", "README", 1},
        {"*.", "README.TXT", 0},    {"*.TXT", "A.TXT", 1},    {"*.TXT", "A.B.TXT", 0},
        {"*.*", "A.B.TXT", 1},      {"*.*", "", 1},           {"A*.*", "ABC", 1},
        {"A*.*", "ABC.D", 1},       {"A*.*", "ABC.D.E", 0},   {"FILE?", "FILE", 1},
        {"FILE?", "FILE1", 1},      {"FILE?", "FILE12", 0},   {"READ?E", "READE", 0},
        {"readme.txt", "README.TXT", 1}, {"README.TXT", "readme.txt", 1},
        {"NAME.", "NAME", 1},       {"NAME.", "NAME.", 1},    {"NAME..", "NAME", 1},
        {"A.B", "A", 0},            {"A*B.C", "AXYZ.C", 1},   {"?.?", "A", 1},
        {"??.TXT", "A.TXT", 1},     {"*X", "ABX", 1},         {"*.T*", "A.TXT", 1},
        {"A", "AB", 0},             {"AB", "A", 0},           {"\xE4.TXT", "\xC4.TXT", 0},
    };
    // wildcard_match takes the name first and the pattern second, the reverse of the order in the
    // rows.
    for (const Row& r : rows) EXPECT_EQ(wildcard_match(r.name, r.pattern), r.match) << r.pattern << " ~ " << r.name;
}

// The length includes the separator itself, which may be '\', '/' or ':', so dir and file joined
// give the path again. "X:" is all prefix and leaves an empty file name.
TEST(Selection, PathPrefixLengthSplitsAtTheLastSeparator) {
    struct Row {
        const char* path;
        int length;
        const char* dir;
        const char* file;
    } rows[] = {
        {"A.TXT", 0, "", "A.TXT"},          {"DOCS\\A.TXT", 5, "DOCS\\", "A.TXT"},
        {"C:A.TXT", 2, "C:", "A.TXT"},      {"C:\\X\\Y", 5, "C:\\X\\", "Y"},
        {"dir/sub/f", 8, "dir/sub/", "f"},  {"a\\b/c", 4, "a\\b/", "c"},
        {"X:", 2, "X:", ""},                {"", 0, "", ""},
    };
    for (const Row& r : rows) {
        std::string dir, file;
        EXPECT_EQ(path_prefix_length(r.path, &dir, &file), r.length) << r.path;
        EXPECT_EQ(dir, r.dir) << r.path;
        EXPECT_EQ(file, r.file) << r.path;
    }
}

// One pattern tried on one entry. path_match 0 is matching without -p, 1 is -p, 2 is subtree
// matching, and higher values behave like 1.
struct SelectCase {
    const char* pattern;
    const char* entry;
    int path_match;
    bool selected;
};

// For the subtree rows, the part of the entry right after the pattern's directory is what must
// match. "DOCS\SUB" on "DOCS\SUBX\A.TXT" compares SUBX with SUB and fails, while "D*" on
// "DOCS\A.TXT" compares DOCS with D* and selects it.
const SelectCase select_cases[] = {
    // Without -p a pattern without a directory looks at the file name only.
    {"*.TXT", "DOCS\\A.TXT", 0, true},
    {"*.TXT", "A.TXT", 0, true},
    {"a.txt", "DOCS\\SUB\\A.TXT", 0, true},
    {"DOCS\\*.TXT", "DOCS\\A.TXT", 0, true},
    {"DOCS\\*.TXT", "DOCS\\SUB\\A.TXT", 0, false},
    {"DOCS\\*.TXT", "A.TXT", 0, false},
    {"docs/*.txt", "DOCS\\A.TXT", 0, true},  // '/' and case of a pattern
    {"DOCS\\A.TXT", "DOCS\\A.TXT", 0, true},
    {"DOCS\\A.TXT", "OTHER\\A.TXT", 0, false},
    // Directories compare without case, as names do.
    {"DOCS\\A.TXT", "docs\\A.TXT", 0, true},
    {"docs\\*.txt", "Docs\\ReadMe.Txt", 0, true},
    {"DOCS\\*.TXT", "dOCS\\SUB\\A.TXT", 0, false},
    {"DOCS\\*.TXT", "docs/a.txt", 0, true},
    {"DOCS\\*", "docs\\README.TXT", 0, false},  // '*' stops at the dot
    {"C:*.TXT", "C:A.TXT", 0, true},
    // With -p: the directory must be the same, root included.
    {"*.TXT", "A.TXT", 1, true},
    {"*.TXT", "DOCS\\A.TXT", 1, false},
    {"A.TXT", "DOCS\\A.TXT", 1, false},
    {"DOCS\\A.TXT", "DOCS\\A.TXT", 1, true},
    {"DOCS\\A.TXT", "DOCS\\SUB\\A.TXT", 1, false},
    {"DOCS\\A.TXT", "Docs\\a.txt", 1, true},
    {"*.*", "A.B.TXT", 1, true},
    {"*.*", "DOCS\\A.TXT", 1, false},  // every name, but in the root only
    {"*.TXT", "A.TXT", 3, true},      // -p levels above 2 act like -p
    {"*.TXT", "DOCS\\A.TXT", 4, false},
    // With -&s -p1: subtrees.
    {"DOCS\\SUB", "DOCS\\SUB\\A.TXT", 2, true},
    {"DOCS\\SUB", "DOCS\\SUB\\DEEP\\B.C", 2, true},
    {"DOCS\\SUB", "DOCS\\SUB", 2, true},
    {"DOCS\\SUB", "DOCS\\SUBX\\A.TXT", 2, false},
    {"DOCS\\SUB", "DOCS\\A.TXT", 2, false},
    {"*.*", "DOCS\\SUB\\A.TXT", 2, true},
    {"*.TXT", "A.TXT", 2, true},
    {"*.TXT", "DOCS\\A.TXT", 2, false},
    {"DOCS", "DOCS\\A.TXT", 2, true},
    {"D*", "DOCS\\A.TXT", 2, true},
    {"DOCS\\S*", "DOCS\\SUB\\A.TXT", 2, true},
    {"DOCS\\SUB", "DOCSX\\SUB\\A.TXT", 2, false},
    {"DOCS\\SUB", "docs\\Sub\\a.txt", 2, true},
};

TEST(Selection, PatternEntryAndModeGiveTheSelection) {
    for (const SelectCase& c : select_cases) {
        // A new run per case empties the name list, so that a pattern from an earlier case cannot
        // select this entry.
        InProcessRun run;
        ASSERT_EQ(name_list_add(name_list, c.pattern, nullptr), 0);
        settings.path_match = c.path_match;
        set_entry(c.entry);
        EXPECT_EQ(select_entry() != 0, c.selected) << c.pattern << " ~ " << c.entry << " -p" << c.path_match;
    }
}

// Positions count from 1 and 0 means not selected. Without -p, A.TXT gives 2 because "*.TXT"
// stands before the exact names at 3 and 4. With -p, DOCS\A.TXT gives 5, since the bare patterns
// then reach only the root. The list stays the same while the mode changes from row to row.
TEST(Selection, ResultIsThePositionOfTheFirstSelectingName) {
    InProcessRun run;
    for (const char* n : {"X.TXT", "*.TXT", "A.TXT", "A.TXT", "DOCS\\A.TXT", "*.DOC", "B.DOC"})
        ASSERT_EQ(name_list_add(name_list, n, nullptr), 0);
    struct Row {
        const char* entry;
        int path_match;
        int position;
    } rows[] = {
        {"X.TXT", 0, 1}, {"A.TXT", 0, 2}, {"DOCS\\A.TXT", 0, 2}, {"DOCS\\A.TXT", 1, 5},
        {"B.DOC", 0, 6}, {"C.BIN", 0, 0}, {"SUB\\B.DOC", 1, 0},
    };
    for (const Row& r : rows) {
        settings.path_match = r.path_match;
        set_entry(r.entry);
        EXPECT_EQ(select_entry(), r.position) << r.entry << " -p" << r.path_match;
    }
}

// A name as the list stores it: ASCII letters upper-cased, '\' separators.
std::string stored_form(std::string name) {
    for (char& c : name) {
        if (c == '/') c = '\\';
        // The distance between ASCII cases is 32: 'a' is 97 and 'A' is 65. The range test leaves
        // bytes such as 0xE4 alone, whatever the locale.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return name;
}

// The directory part of an entry as it compares with a stored name's:
// without ASCII case, '/' as '\'.
std::string directory_form(const std::string& dir) { return stored_form(dir); }

// The matching rule read straight off its definition, scanning the stored
// names in order.
int reference_select(const std::vector<std::string>& stored, const std::string& entry, int mode, int offset) {
    // Works out the prefix on its own instead of calling path_prefix_length, so a mistake there
    // would show up as a disagreement.
    auto prefix = [](const std::string& s) {
        size_t cut = s.find_last_of("\\/:");
        return cut == std::string::npos ? size_t{0} : cut + 1;
    };
    if (mode > 2) mode = 1;
    size_t ed = prefix(entry);
    for (size_t i = 0; i < stored.size(); ++i) {
        const std::string& p = stored[i];
        size_t pd = prefix(p);
        bool hit;
        if (mode == 2) {
            // Only the entry is converted, since p is in stored form already. The size check comes
            // first because substr(pd) below throws when pd lies beyond the end of the entry.
            hit = entry.size() >= pd && directory_form(entry.substr(0, pd)) == p.substr(0, pd);
            if (hit) {
                std::string part = entry.substr(pd);
                // Cuts the rest to its first component: for the pattern "DOCS\SUB" and the entry
                // "DOCS\SUB\DEEP\B.C" it leaves "SUB". Without a further separator the whole rest
                // stays, which may be the file name itself.
                part = part.substr(0, part.find_first_of("\\/"));
                hit = wildcard_match(part.c_str(), p.c_str() + pd);
            }
        } else if (mode == 0 && pd == 0) {
            // A pattern without a directory ignores both the entry's directory and the header's
            // offset.
            hit = wildcard_match(entry.c_str() + ed, p.c_str());
        } else {
            // The pattern's prefix is held against the header's offset, but the directory text
            // against the entry's real prefix. The two differ when the offset is odd: an entry
            // "A\X" with offset 5 is selected by "A\BB\X", as 5 fits the pattern, the first two
            // characters agree and X matches X.
            hit = static_cast<int>(pd) == offset && p.size() >= ed &&
                  directory_form(entry.substr(0, ed)) == p.substr(0, ed) &&
                  wildcard_match(entry.c_str() + ed, p.c_str() + pd);
        }
        if (hit) return static_cast<int>(i) + 1;
    }
    return 0;
}

// Random patterns and entry names over small alphabets, so that names share
// beginnings, several patterns select one entry and the first one counts.
struct NameMaker {
    // The struct is filled as an aggregate, so rng and max_file_length must stay in this order.
    std::mt19937 rng;
    int max_file_length;
    char pick(const char* from) { return from[rng() % std::strlen(from)]; }
    bool one_in(unsigned n) { return rng() % n == 0; }
    // At most two levels of one or two letters, so that directories often coincide. The mixed case
    // and the occasional '/' make the comparison depend on the conversion to stored form.
    std::string directory(bool pattern) {
        std::string s;
        if (one_in(12)) s += pattern ? "c:" : "C:";
        int dirs = static_cast<int>(rng() % 3);
        for (int d = 0; d < dirs; ++d) {
            s += pick("abAB");
            if (rng() % 2) s += pick("ABab");
            s += one_in(4) ? '/' : '\\';
        }
        return s;
    }
    std::string file(bool pattern) {
        // Now and then a part longer than any everyday name.
        if (one_in(40)) {
            // Gives 60 to 71 equal letters, upper case for patterns and lower case for entries. A
            // pattern then gets one wildcard or dot at a random place, so that long names can
            // still match.
            std::string s(60 + rng() % 12, pattern ? 'A' : 'a');
            if (pattern) s[rng() % s.size()] = pick("?*.");
            return s;
        }
        // Kept rare because without -p it selects every entry, so names behind it in the list
        // could never be the answer.
        if (pattern && one_in(300)) return "*.*";
        std::string s;
        int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(max_file_length));
        for (int k = 0; k < n; ++k) s += pick(pattern ? "AB0.ab*?" : "AB0.ab");
        return s;
    }
    std::string name(bool pattern) { return directory(pattern) + file(pattern); }
};

// Checks select_entry against reference_select on random lists. Positions are compared and not
// just hits, so name_list and stored must receive the same names in the same order.
TEST(Selection, IndexedListAgreesWithAScanInListOrder) {
    struct Profile {
        const char* title;
        int rounds;
        int max_names;
        int entries;
        int max_file_length;
    } profiles[] = {
        {"short lists", 60, 40, 200, 4},
        {"long lists of wildcard patterns", 3, 1500, 700, 7},
    };
    for (const Profile& profile : profiles) {
        SCOPED_TRACE(profile.title);
        // The fixed seed repeats the same names on each execution, so a reported round can be
        // reproduced. Adding or removing a draw from rng changes everything generated after it.
        NameMaker make{std::mt19937(2024), profile.max_file_length};
        for (int round = 0; round < profile.rounds; ++round) {
            InProcessRun run;
            std::vector<std::string> stored;
            // Between 1 and max_names. Even 1500 stays well below the limit of 16000 that
            // InProcessRun sets, so the adds are expected to succeed.
            int count = 1 + static_cast<int>(make.rng() % static_cast<unsigned>(profile.max_names));
            for (int i = 0; i < count; ++i) {
                std::string pattern = make.name(true);
                ASSERT_EQ(name_list_add(name_list, pattern.c_str(), nullptr), 0);
                stored.push_back(stored_form(pattern));
            }
            for (int mode : {0, 1, 2, 3}) {
                settings.path_match = mode;
                for (int e = 0; e < profile.entries; ++e) {
                    std::string entry = make.name(false);
                    int offset = path_prefix_length(entry.c_str());
                    if (make.one_in(8)) offset = static_cast<int>(make.rng() % 6);  // a header with an odd offset
                    set_entry(entry, offset);
                    ASSERT_EQ(select_entry(), reference_select(stored, entry, mode, offset))
                        << entry << " offset " << offset << " -p" << mode << " round " << round;
                }
            }
            // A name added later is seen by the next selection.
            settings.path_match = 0;
            set_entry("LATE\\Added.Name");
            // Selecting once before the add matters: it shows that a name is found even when a
            // selection has already gone over the shorter list.
            int before = select_entry();
            ASSERT_EQ(name_list_add(name_list, "late\\ADDED.*", nullptr), 0);
            stored.push_back("LATE\\ADDED.*");
            // An earlier match keeps its place, as the first one counts. Otherwise the new name
            // answers with the last position: after 40 names without a match, the result goes from
            // 0 to 41.
            EXPECT_EQ(select_entry(), before ? before : static_cast<int>(stored.size()));
        }
    }
}

TEST(NameList, StoresUpperCasedCopiesWithBackslashes) {
    InProcessRun run;
    int counter = 0;
    for (const char* n : {"docs/readme.txt", "Mixed\\Case.Txt", "same", "same", "\xe4x"})
        ASSERT_EQ(name_list_add(name_list, n, &counter), 0);
    // The counter rises once per stored name, duplicates included. name_list_get counts from 0,
    // unlike the positions select_entry returns.
    EXPECT_EQ(counter, 5);
    EXPECT_EQ(name_list_count(name_list), 5);
    EXPECT_EQ(name_list_get(name_list, 0), "DOCS\\README.TXT");
    EXPECT_EQ(name_list_get(name_list, 1), "MIXED\\CASE.TXT");
    EXPECT_EQ(name_list_get(name_list, 3), "SAME");  // duplicates are kept
    EXPECT_EQ(name_list_get(name_list, 4), "\xe4X");  // no country case map
}

TEST(NameList, GrowsInStepsUpToItsLimit) {
    struct Row {
        int limit;
        // Slots come in steps of 1024 for the limit 16000 and of 12 for 100, and the last step is
        // cut to the limit. 15 steps give 15360, and a full sixteenth would reach 16384, so it
        // stops at 16000; likewise 8 steps give 96 and the next stops at 100 instead of 108.
        std::vector<std::pair<int, int>> count_capacity;  // after so many names, so many slots
    } rows[] = {
        {16000, {{1, 1024}, {1024, 1024}, {1025, 2048}, {15360, 15360}, {15361, 16000}, {16000, 16000}}},
        {100, {{1, 12}, {12, 12}, {13, 24}, {97, 100}, {100, 100}}},
    };
    for (const Row& r : rows) {
        InProcessRun run;
        // Replaces the limit of 16000 that InProcessRun has just set, so it has to come after it.
        // Slots are first allocated by the first add.
        name_list_init(name_list, r.limit);
        EXPECT_EQ(name_list_capacity(name_list), 0);
        int added = 0;
        for (auto [count, capacity] : r.count_capacity) {
            while (added < count) {
                std::string n = std::string(1, 'N').append(std::to_string(added++));
                ASSERT_EQ(name_list_add(name_list, n.c_str(), nullptr), 0);
            }
            EXPECT_EQ(name_list_capacity(name_list), capacity) << r.limit << " after " << count;
        }
        int counter = 0;
        // The refused name leaves the counter and the list unchanged, and the message shows it in
        // its stored, upper-cased form.
        EXPECT_EQ(name_list_add(name_list, "one.more", &counter), -1);
        EXPECT_EQ(counter, 0);
        EXPECT_EQ(name_list_count(name_list), r.limit);
        EXPECT_EQ(run.output(), "Exceeded name limit of " + std::to_string(r.limit) + " at ONE.MORE\n");
    }
}

TEST(NameList, ArgumentsLeftUnstoredAreReportedOnce) {
    InProcessRun run;
    name_list_init(name_list, 2);
    for (const char* w : {"a.txt", "b.txt", "c.txt", "...", "d.txt"}) classify_argument(w);
    finish_settings();
    EXPECT_EQ(name_list_count(name_list), 2);
    // One flag per argument in the order given. With two slots a.txt and b.txt are stored; the
    // limit is reported once, at c.txt, and not again for d.txt.
    EXPECT_EQ(command_line.arg_stored, (std::vector<int>{1, 1, 0, 0, 0}));
    report_unfound_args();
    // The list stopped at c.txt; "..." is never reported.
    EXPECT_EQ(run.output(), "Exceeded name limit of 2 at C.TXT\nCan't find c.txt\nCan't find d.txt\n");
    // Both unfound names count as errors but "..." does not, hence 2. The report quotes arguments
    // as typed, while the limit message shows the stored form.
    EXPECT_EQ(totals.exit_code, 1);
    EXPECT_EQ(totals.error_count, 2);
}

TEST(NameList, ListFileMarkWithoutAName) {
    InProcessRun run;
    classify_argument("!");
    // Stays -1 if finish_settings returns normally, so the check below also fails when the run
    // does not end. The bare "!" passes classify_argument, which is called outside the try.
    int code = -1;
    try {
        finish_settings();
    } catch (const RunEnded& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 7);
    std::string out = run.output();
    EXPECT_NE(out.find("\nMissing filename argument for !\n"), std::string::npos) << out;
}

TEST(NameList, ListFilesGiveOneTrimmedNamePerLine) {
    TempDir dir;
    std::string longer(600, 'L');
    // Covers blanks around a name, an empty line and one of blanks only (no name from either), a
    // carriage return before the line feed, a name starting with '!', an overlong line and a last
    // line without a line feed.
    dir.write("names.lst", "  a.txt  \n\n \t \nsub/b.txt\r\n!nested\n" + longer + "\nlast");
    InProcessRun run;
    for (const char* w : {"x.doc"}) classify_argument(w);
    std::string list_arg = std::string(1, '!').append(dir.file("names.lst"));
    classify_argument(list_arg.c_str());
    finish_settings();
    std::vector<std::string> names;
    for (int i = 0; i < name_list_count(name_list); ++i) names.push_back(name_list_get(name_list, i));
    // A line longer than 511 characters arrives as two; list files do not nest.
    EXPECT_EQ(names, (std::vector<std::string>{"X.DOC", "A.TXT", "SUB\\B.TXT", "!NESTED", longer.substr(0, 511),
                                               longer.substr(511), "LAST"}));
    // Two flags for seven names: a list file counts as one argument however many names it brings.
    EXPECT_EQ(command_line.arg_stored, (std::vector<int>{1, 1}));
    EXPECT_EQ(run.output(), "");
}

TEST(NameList, MissingListFileEndsTheRun) {
    TempDir dir;
    InProcessRun run;
    std::string list_arg = std::string(1, '!').append(dir.file("absent.lst"));
    classify_argument(list_arg.c_str());
    int code = -1;
    try {
        finish_settings();
    } catch (const RunEnded& e) {
        code = e.code;
    }
    // A list file that cannot be opened ends with code 6, whereas a '!' without a name ends with
    // 7.
    EXPECT_EQ(code, 6);
    EXPECT_NE(run.output().find("\nCan't open " + dir.file("absent.lst") + "\n"), std::string::npos) << run.output();
}

}  // namespace
