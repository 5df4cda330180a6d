// The run as a whole on crafted archives: finding the archive behind the
// module, header checks, fatal errors and exit codes, Ctrl-Break.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <sstream>

#include "format/crc32.h"
#include "frame/errors.h"
#include "host/host.h"
#include "support/harness.h"

namespace {

std::string processing_lines(const std::string& path, bool modified = true) {
    std::string s = "Processing archive: " + path + "\nArchive created: 1996-02-17 10:37:40";
    if (modified) s += ", modified: 1996-02-17 10:37:40";
    return s + "\n";
}

struct Scenario : ::testing::Test {
    TempDir dir;
    std::string sfx(const Bytes& archive, const std::string& name = "GAME.EXE") {
        return write_sfx(dir.file(name), archive);
    }
};

TEST_F(Scenario, EmptyArchiveRunsToTheNoEntrySummary) {
    std::string path = sfx(tiny_archive);
    RunOptions o;
    o.stdin_text = "y\n";
    RunResult r = run_program(path, {}, o);
    EXPECT_EQ(r.out, expected_banner("GAME.EXE") + processing_lines(path) + "Continue extraction? " +
                         "    0 file(s)\n" + "\nFound     1 error(s)!\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "");
}

TEST_F(Scenario, ModificationDateShownFromVersionSix) {
    for (uint8_t version : {uint8_t{5}, uint8_t{6}}) {
        HeaderFields m = main_header("GAME.EXE");
        m.archiver_version = version;
        std::string path = sfx(make_archive(m, {{stored_entry("A.TXT", to_bytes("a")), to_bytes("a")}}));
        RunResult r = run_program(path, {"-t"});
        std::string lead = expected_banner("GAME.EXE") + processing_lines(path, version >= 6);
        EXPECT_EQ(r.out.substr(0, lead.size()), lead) << int{version};
    }
}

TEST_F(Scenario, WrongHeaderCrcEndsWithCode3) {
    HeaderFields e = stored_entry("A.TXT", to_bytes("abc"));
    e.corrupt_crc = true;
    std::string path = sfx(make_archive(main_header("GAME.EXE"), {{e, to_bytes("abc")}}));
    RunResult r = run_program(path, {"-t"});
    EXPECT_EQ(r.out, expected_banner("GAME.EXE") + processing_lines(path) + "\nHeader CRC error!\n");
    EXPECT_EQ(r.exit_code, 3);
}

TEST_F(Scenario, BasicHeaderOfAtMost2600BytesIsRead) {
    // NUL bytes behind the (empty) comment bring a basic header to the size
    // wanted.
    auto padded_to = [](HeaderFields f, size_t size) {
        f.comment = std::string(size - 32 - f.name.size(), '\0');
        EXPECT_EQ(encode_header(f).size(), size + 10);
        return f;
    };
    struct Row {
        bool main;  // the main header is padded, else the local one
        size_t size;
        const char* shown;
        int exit_code;
    } rows[] = {
        {false, 2600, "OK        \n", 0},
        {false, 2601, "\nBad header\n", 2},
        {true, 2600, "OK        \n", 0},
        // Passed over by the search, which takes the local header behind it
        // for the main one (its date is the entry's).
        {true, 2601, "\nArchive created: 2001-05-06 07:08:10, modified:", 2},
    };
    for (const Row& row : rows) {
        Bytes data = to_bytes("abc");
        HeaderFields m = main_header("GAME.EXE");
        HeaderFields e = stored_entry("A.TXT", data);
        if (row.main) m = padded_to(m, row.size);
        else e = padded_to(e, row.size);
        std::string path = sfx(make_archive(m, {{e, data}}));
        RunResult r = run_program(path, {"-t"});
        EXPECT_NE(r.out.find(row.shown), std::string::npos) << row.main << " " << row.size << "\n" << r.out;
        EXPECT_EQ(r.exit_code, row.exit_code) << row.main << " " << row.size;
    }
}

TEST_F(Scenario, TruncatedHeaderIsAReadError) {
    Bytes archive = make_archive(main_header("GAME.EXE"), {{stored_entry("A.TXT", to_bytes("abc")), to_bytes("abc")}});
    size_t main_size = encode_header(main_header("GAME.EXE")).size();
    archive.resize(main_size + 20);  // the local header stops in its basic header
    std::string path = sfx(archive);
    RunResult r = run_program(path, {"-t"});
    EXPECT_EQ(r.out, expected_banner("GAME.EXE") + processing_lines(path) +
                         "\nCan't read file or unexpected end of file\n");
    EXPECT_EQ(r.exit_code, 2);
}

TEST_F(Scenario, CandidateRunningPastTheEndIsAReadError) {
    // The end marker as the last bytes: its CRC cannot be read.
    std::string path = sfx(end_marker());
    RunResult r = run_program(path, {"-t"});
    EXPECT_EQ(r.out, expected_banner("GAME.EXE") + "\nCan't read file or unexpected end of file\n");
    EXPECT_EQ(r.exit_code, 2);
}

TEST_F(Scenario, EndMarkerWhereTheMainHeaderBelongs) {
    // An end marker followed by four zero bytes passes the search (the CRC of
    // no bytes is 0) but is no main header.
    std::string path = sfx(Bytes{0x60, 0xEA, 0, 0, 0, 0, 0, 0, 0, 0});
    RunResult r = run_program(path, {"-t"});
    EXPECT_EQ(r.out, expected_banner("GAME.EXE") + "\nInvalid comment header\n");
    EXPECT_EQ(r.exit_code, 2);
}

TEST_F(Scenario, FileWithoutAnArchiveIsNotAnArchive) {
    std::string path = sfx(to_bytes("no archive here, only text after the module"));
    RunResult r = run_program(path, {"-t"}, [] { RunOptions o; o.stdin_null = true; return o; }());
    EXPECT_NE(r.out.find(path + " is not an OBZ archive\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 9);
}

TEST_F(Scenario, ArchiveMustStartWithinTheSearchBound) {
    // The bound counts from the end of the module's image; an id pair in the
    // padding that is no header is passed over.
    for (size_t gap : {size_t{0}, size_t{99990}, size_t{99999}, size_t{100000}, size_t{100001}}) {
        Bytes padded(gap, 0);
        if (gap > 10) padded[5] = 0x60, padded[6] = 0xEA, padded[7] = 5;  // a false candidate
        Bytes archive = tiny_archive;
        padded.insert(padded.end(), archive.begin(), archive.end());
        std::string path = sfx(padded, "B" + std::to_string(gap) + ".EXE");
        RunOptions o;
        o.stdin_text = "y\n";
        RunResult r = run_program(path, {"-t"}, o);
        bool found = r.out.find("Processing archive: ") != std::string::npos;
        EXPECT_EQ(found, gap < 100000) << gap << "\n" << r.out;
        if (!found) {
            EXPECT_NE(r.out.find(path + " is not an OBZ archive\n"), std::string::npos) << r.out;
            EXPECT_EQ(r.exit_code, 9);
        }
    }
}

TEST_F(Scenario, RecoverModePassesOverADamagedLocalHeader) {
    Bytes one = to_bytes("first"), two = to_bytes("second"), three = to_bytes("third");
    HeaderFields bad = stored_entry("TWO.TXT", two);
    bad.corrupt_crc = true;
    Bytes archive = make_archive(main_header("GAME.EXE"), {{stored_entry("ONE.TXT", one), one},
                                                           {bad, two},
                                                           {stored_entry("THREE.TXT", three), three}});
    std::string path = sfx(archive);
    RunResult plain = run_program(path, {"-l"});
    EXPECT_NE(plain.out.find("Header CRC error!"), std::string::npos);
    EXPECT_EQ(plain.exit_code, 3);

    RunResult r = run_program(path, {"-l", "-r"});
    EXPECT_NE(r.out.find("ONE.TXT"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("TWO.TXT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("THREE.TXT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    2 files"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 0);
}

TEST_F(Scenario, ExtendedHeadersAreSkipped) {
    Bytes data = to_bytes("payload");
    HeaderFields e = stored_entry("A.TXT", data);
    e.extended_headers = {Bytes(300, 0x60), Bytes{0xEA, 0x60}};
    std::string path = sfx(make_archive(main_header("GAME.EXE"), {{e, data}}));
    RunResult r = run_program(path, {"-l"});
    EXPECT_NE(r.out.find("    1 files"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 0);
}

TEST_F(Scenario, FirstRecordedCodeWinsOverTheSummary) {
    // Two entries fail their CRC: the run ends with the summary of two
    // errors and the code of the first failure, not the summary's own.
    Bytes data = to_bytes("some data");
    HeaderFields bad_crc = stored_entry("A.TXT", data);
    bad_crc.file_crc ^= 1;
    Bytes other = to_bytes("more");
    HeaderFields crc2 = stored_entry("B.TXT", other);
    crc2.file_crc ^= 1;
    std::string path = sfx(make_archive(main_header("GAME.EXE"), {{bad_crc, data}, {crc2, other}}));
    RunResult r = run_program(path, {"-t"});
    EXPECT_NE(r.out.find("\nFound     2 error(s)!\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 3);
}

TEST_F(Scenario, BreakDuringALongRunEndsWithCode2) {
    // A large stored entry keeps the test command busy long enough.
    Bytes data(64 << 20);
    std::mt19937 rng(1);
    for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<uint8_t>(rng());
    std::string path = sfx(make_archive(main_header("GAME.EXE"), {{stored_entry("BIG.BIN", data), data}}));
    RunOptions o;
    o.interrupt_after = "Testing";
    // The whole run takes a few milliseconds: on a loaded machine the break
    // can come after its end, and such a run shows nothing. It is tried
    // again; a module that ignores the break fails every try.
    RunResult r;
    for (int attempt = 0; attempt < 5; ++attempt) {
        r = run_program(path, {"-t", "-&b512"}, o);
        bool ended_first = r.exit_code == 0 && r.out.find("Break signaled!") == std::string::npos &&
                           r.out.find("1 file(s)") != std::string::npos;
        if (!ended_first) break;
    }
    EXPECT_NE(r.out.find("\nBreak signaled!\n"), std::string::npos) << r.out.substr(0, 400);
    EXPECT_EQ(r.exit_code, 2);
}

TEST_F(Scenario, FailedStandardOutputIsReportedAtExit) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not writable for this user";
    std::string path = sfx(tiny_archive);
    // Standard output is a full device.
    std::string cmd = "'" + path + "' -t >/dev/full 2>'" + dir.file("err") + "'; echo $? >'" + dir.file("rc") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(dir.read("err"), "Can't write file. Disk full?");
    EXPECT_EQ(dir.read("rc"), "1\n");  // the code of the run itself is kept
}

TEST_F(Scenario, DebugTicksLineEndsTheRun) {
    Bytes data = to_bytes("tick tock");
    std::string path = sfx(make_archive(main_header("GAME.EXE"), {{stored_entry("A.TXT", data), data}}));
    RunResult r = run_program(path, {"-t", "-&t"});
    ASSERT_GE(r.out.size(), 13u) << r.out;
    std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    ASSERT_EQ(last.size(), 13u) << last;  // "%6ld ticks\n"
    EXPECT_EQ(last.substr(6), " ticks\n");
    EXPECT_NE(last.find_first_of("0123456789"), std::string::npos);
    EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
