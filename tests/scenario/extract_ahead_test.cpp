// t and x with the workers that decode the next small entries ahead: the
// real self-extractor run without them (DOZADAV_AHEAD=off), with the run
// waiting for them wherever a result is due (wait), and as a user runs it
// (unset), with one worker and with eight (DOZADAV_WORKERS), prints the
// same, ends with the same code and leaves the same files, whatever the
// entries and whatever goes wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/encoder.h"
#include "support/harness.h"
#include "support/pty.h"
#include "support/same_outcome.h"

namespace fs = std::filesystem;

namespace {

struct AheadSetting : EnvSetting {
    explicit AheadSetting(const char* mode) : EnvSetting("DOZADAV_AHEAD", mode) {}
};

const char* const all_modes[] = {"off", "wait", nullptr};
const char* const worker_counts[] = {"1", "8"};

const char* mode_name(const char* mode) { return mode ? mode : "(unset)"; }

using Seen = Outcome;

// Runs the same extraction in each mode, with one worker and with eight,
// from the same start (prepare puts the output directory back), and expects
// one outcome; returns the outcome without the workers.
Seen same_in_every_mode(const std::function<void()>& prepare, const std::function<RunResult()>& run,
                        const std::string& output, const std::vector<const char*>& modes = {std::begin(all_modes),
                                                                                              std::end(all_modes)}) {
    std::vector<Seen> seen;
    for (const char* workers : worker_counts) {
        SCOPED_TRACE(std::string(workers) + " workers");
        EnvSetting count("DOZADAV_WORKERS", workers);
        seen.push_back(same_for_each_value("DOZADAV_AHEAD", modes, prepare, run, output));
    }
    EXPECT_EQ(seen[1].r.out, seen[0].r.out);
    EXPECT_EQ(seen[1].r.exit_code, seen[0].r.exit_code);
    EXPECT_EQ(seen[1].tree, seen[0].tree);
    return seen[0];
}

// prefix, the number, suffix (put together without the operator+ chain
// that GCC 12 mistakes for an overlapping copy).
std::string numbered(const std::string& prefix, int i, const std::string& suffix) {
    std::string s = prefix;
    s += std::to_string(i);
    s += suffix;
    return s;
}

std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct ExtractAhead : ::testing::Test {
    TempDir dir;
    RunOptions in_dir() const {
        RunOptions o;
        o.cwd = dir.path;
        return o;
    }
};

// Many small entries of every method, text and binary, in directories, with
// an empty one and one too large for the worker among them.
TEST_F(ExtractAhead, ManySmallEntriesComeOutTheSame) {
    std::vector<std::string> names;
    for (int i = 0; i < 240; ++i) {
        std::string name = numbered(numbered("d", i % 7, "/f"), i, i % 3 == 0 ? ".txt" : ".bin");
        Bytes content = i % 5 == 0 ? noise_bytes(200 + i * 37, i) : text_corpus(100 + (i * 997) % 30000, i);
        if (i == 17) content.clear();
        if (i == 120) content = text_corpus(1300000, 99);
        if (i == 121) content = text_corpus(180000, 98);
        dir.write("src/" + name, std::string(content.begin(), content.end()));
        names.push_back(name);
    }
    for (int method : {1, 2, 3}) {
        std::string exe = numbered("TREE", method, ".EXE");
        std::vector<std::string> args = {"-q", "-m", std::to_string(method), "-t", "*.txt", "-C", dir.file("src"),
                                         dir.file(exe)};
        args.insert(args.end(), names.begin(), names.end());
        ASSERT_EQ(run_program(OBZPACK_EXE, args).exit_code, 0);
        Seen s = same_in_every_mode([] {}, [&] { return run_program(dir.file(exe), {"-y", "out/"}, in_dir()); },
                                    dir.file("out"));
        EXPECT_EQ(s.r.exit_code, 0) << s.r.out.substr(0, 2000);
        EXPECT_EQ(count_of(s.r.out, "OK"), names.size());
        EXPECT_EQ(dir.read("out/d1/f120.txt").size(), 1300000u + count_of(dir.read("src/d1/f120.txt"), "\n"));
    }
}

// A CRC error and bad data among good entries: the same messages at the
// same places, the damaged files removed, the others whole.
TEST_F(ExtractAhead, CrcErrorAndBadDataAmongGoodEntries) {
    auto crc = packed_entry("CRC.BIN", text_corpus(30000, 2));
    crc.first.file_crc ^= 0x10;
    auto bad = packed_entry("BAD.BIN", text_corpus(30000, 3));
    bad.second = noise_bytes(bad.second.size(), 4);
    std::string exe = write_sfx(dir.file("TEST.EXE"),
                                make_archive(main_header(), {packed_entry("A.BIN", text_corpus(5000, 1)), crc,
                                                             packed_entry("B.BIN", text_corpus(70000, 5), 2), bad,
                                                             packed_entry("C.BIN", text_corpus(900, 6), 3)}));
    Seen s = same_in_every_mode([] {}, [&] { return run_program(exe, {"-y", "out/"}, in_dir()); }, dir.file("out"));
    EXPECT_EQ(count_of(s.r.out, "CRC error!"), 2u) << s.r.out;
    EXPECT_EQ(count_of(s.r.out, "Bad file data, "), 1u) << s.r.out;
    EXPECT_NE(s.r.exit_code, 0);
    EXPECT_EQ(s.tree.size(), 3u);
    EXPECT_EQ(dir.read("out/B.BIN"), as_string(text_corpus(70000, 5)));
}

// t of the same: every status line and the totals as the run gives them
// itself.
TEST_F(ExtractAhead, TestingGivesTheSameLines) {
    std::vector<std::pair<HeaderFields, Bytes>> entries;
    for (int i = 0; i < 300; ++i) entries.push_back(packed_entry(numbered("T", i, ".BIN"), text_corpus(500 + 97 * i, i), 1 + i % 3));
    entries[40].first.file_crc ^= 1;
    entries[200].second = noise_bytes(entries[200].second.size(), 9);
    std::string exe = write_sfx(dir.file("TEST.EXE"), make_archive(main_header(), entries));
    Seen s = same_in_every_mode([] {}, [&] { return run_program(exe, {"-t"}, in_dir()); }, dir.file("out"));
    EXPECT_EQ(count_of(s.r.out, "OK        \n"), 298u) << s.r.out.substr(0, 2000);
    EXPECT_EQ(count_of(s.r.out, "CRC error!\n"), 2u);
    EXPECT_EQ(count_of(s.r.out, "Bad file data, "), 1u);
    EXPECT_EQ(s.r.exit_code, 3);
}

// A garbled archive opened with the wrong password: bad data after the
// pause, at the same point of the output.
TEST_F(ExtractAhead, WrongPassword) {
    dir.write("src/SECRET.TXT", as_string(text_corpus(40000, 7)));
    ASSERT_EQ(run_program(OBZPACK_EXE, {"-q", "-m", "1", "-gright", "-C", dir.file("src"), dir.file("G.EXE"),
                                        "SECRET.TXT"})
                  .exit_code,
              0);
    Seen s = same_in_every_mode([] {}, [&] { return run_program(dir.file("G.EXE"), {"-y", "-gwrong", "out/"}, in_dir()); },
                                dir.file("out"), {"off", "wait"});
    EXPECT_NE(s.r.out.find("Bad file data or bad password, "), std::string::npos) << s.r.out;
    EXPECT_TRUE(s.tree.empty());
}

// A file split across volumes, with small entries before and after it in
// each volume.
TEST_F(ExtractAhead, SplitEntryAcrossVolumes) {
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        std::string name = numbered("S", i, ".BIN");
        dir.write("src/" + name, as_string(text_corpus(1500 + 300 * i, 20 + i)));
        names.push_back(name);
        if (i == 5) {
            dir.write("src/BIG.BIN", as_string(noise_bytes(40000, 8)) + as_string(text_corpus(30000, 9)));
            names.push_back("BIG.BIN");
        }
    }
    std::vector<std::string> args = {"-q", "-m", "1", "-v", "16k", "-C", dir.file("src"), dir.file("SET.EXE")};
    args.insert(args.end(), names.begin(), names.end());
    ASSERT_EQ(run_program(OBZPACK_EXE, args).exit_code, 0);
    ASSERT_TRUE(dir.exists("SET.E02"));
    Seen s = same_in_every_mode([] {}, [&] { return run_program(dir.file("SET.EXE"), {"-y", "out/"}, in_dir()); },
                                dir.file("out"));
    EXPECT_EQ(s.r.exit_code, 0) << s.r.out;
    EXPECT_EQ(dir.read("out/BIG.BIN"), dir.read("src/BIG.BIN"));
    EXPECT_EQ(s.tree.size(), names.size());
}

// Entries passed over: by selection, and by the answers to the overwrite
// questions on a terminal.
TEST_F(ExtractAhead, EntriesSkippedBySelectionAndByAnswers) {
    std::vector<std::pair<HeaderFields, Bytes>> entries;
    for (int i = 0; i < 30; ++i)
        entries.push_back(packed_entry(numbered("E", i, i % 2 ? ".DAT" : ".BIN"), text_corpus(800 + 211 * i, i)));
    std::string exe = write_sfx(dir.file("TEST.EXE"), make_archive(main_header(), entries));
    Seen picked = same_in_every_mode([] {}, [&] { return run_program(exe, {"-y", "out/", "*.DAT", "E4.BIN"}, in_dir()); },
                                     dir.file("out"));
    EXPECT_EQ(picked.r.exit_code, 0) << picked.r.out;
    EXPECT_EQ(picked.tree.size(), 16u);

    // E3, E10 and E20 exist and are newer: No (and no new name), Yes, No.
    auto prepare = [&] {
        for (const char* name : {"E3.DAT", "E10.BIN", "E20.BIN"}) {
            dir.write(std::string("out/") + name, "mine");
            set_mtime(dir.file(std::string("out/") + name), local_time(2020, 1, 2, 3, 4, 6));
        }
    };
    Seen asked = same_in_every_mode(
        prepare,
        [&] {
            return run_in_pty(exe, {"out/"}, dir.path,
                              {{"Continue extraction? ", "y\n", 20},
                               {"Overwrite? ", "n\n", 20},
                               {"new filename? ", "n\n", 20},
                               {"Overwrite? ", "y\n", 20},
                               {"Overwrite? ", "n\n", 20},
                               {"new filename? ", "n\n", 20}});
        },
        dir.file("out"));
    EXPECT_EQ(count_of(asked.r.out, "Overwrite? "), 3u) << asked.r.out;
    EXPECT_EQ(dir.read("out/E3.DAT"), "mine");
    EXPECT_EQ(dir.read("out/E10.BIN"), as_string(text_corpus(800 + 211 * 10, 10)));
    EXPECT_EQ(asked.tree.size(), 30u);
}

// A write that fails (the file-size limit) in the middle of the entries:
// the same message and end, nothing half written left behind.
TEST_F(ExtractAhead, FailingWrite) {
    std::vector<std::pair<HeaderFields, Bytes>> entries;
    for (int i = 0; i < 20; ++i) entries.push_back(packed_entry(numbered("W", i, ".BIN"), text_corpus(3000, i)));
    entries.insert(entries.begin() + 10, packed_entry("LARGE.BIN", text_corpus(90000, 50)));
    std::string exe = write_sfx(dir.file("TEST.EXE"), make_archive(main_header(), entries));
    RunOptions options = in_dir();
    options.file_size_limit = 40000;
    Seen s = same_in_every_mode([] {}, [&] { return run_program(exe, {"-y", "out/"}, options); }, dir.file("out"));
    EXPECT_NE(s.r.exit_code, 0);
    EXPECT_EQ(s.tree.size(), 10u) << s.r.out;
    EXPECT_FALSE(dir.exists("out/LARGE.BIN"));
}

// Ctrl-C in the middle of many entries (a real SIGINT): the break acts on
// the run's thread, the run ends as a break ends it, and every file left is
// whole. Where the break falls depends on timing, so each mode is checked on
// its own.
TEST_F(ExtractAhead, BreakInTheMiddle) {
    std::vector<std::pair<HeaderFields, Bytes>> entries;
    for (int i = 0; i < 400; ++i) entries.push_back(packed_entry(numbered("K", i, ".BIN"), text_corpus(4000 + i, i)));
    std::string exe = write_sfx(dir.file("TEST.EXE"), make_archive(main_header(), entries));
    RunOptions options = in_dir();
    options.interrupt_after = "Extracting K100.BIN";
    for (const char* workers : worker_counts)
    for (const char* mode : all_modes) {
        SCOPED_TRACE(std::string("mode ") + mode_name(mode) + ", " + workers + " workers");
        AheadSetting setting(mode);
        EnvSetting count("DOZADAV_WORKERS", workers);
        fs::remove_all(dir.file("out"));
        RunResult r = run_program(exe, {"-y", "-&b512", "out/"}, options);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_code, 2) << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
        EXPECT_NE(r.out.find("\nBreak signaled!\n"), std::string::npos);
        auto tree = tree_of(dir.file("out"));
        EXPECT_LT(tree.size(), entries.size());
        for (const auto& [name, what] : tree) {
            int i = std::stoi(name.substr(1));
            Bytes want = text_corpus(4000 + static_cast<size_t>(i), static_cast<unsigned>(i));
            EXPECT_TRUE(what.size() > want.size() &&
                        what.compare(what.size() - want.size(), want.size(), as_string(want)) == 0)
                << name << " is not whole";
        }
    }
}

}  // namespace
