// The t command of the real module: every method, damaged data, passwords,
// unsupported entries, progress and debug reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "decode/skip.h"
#include "entries/testing.h"
#include "format/crc32.h"
#include "frame/errors.h"
#include "pack/encoder.h"
#include "support/harness.h"

namespace {

// A file name with a number in it.
std::string format_name(const char* format, int number) {
    // The format must hold exactly one int conversion. A result longer than 31 characters would be
    // cut short, not written past the array.
    char name[32];
    std::snprintf(name, sizeof name, format, number);
    return name;
}

// Source-like text that compresses well. The fixed seed gives the same bytes on every run, and a
// shorter result is a prefix of a longer one.
Bytes text_bytes(size_t n) {
    static const char* lines[] = {"int main(int argc, char** argv) {\n", "    return compute(argc) + 1;\n",
                                  "}\n", "// the window is flushed every 26624 bytes\n",
                                  "static const char table[] = \"0123456789abcdef\";\n"};
    Bytes b;
    std::mt19937 rng(5);
    while (b.size() < n) {
        const char* l = lines[rng() % 5];
        b.insert(b.end(), l, l + std::strlen(l));
    }
    // The loop stops after the line that reaches n, so up to one line too much is cut off here.
    // The text may therefore end in the middle of a line.
    b.resize(n);
    return b;
}

// Starts from the entry for the plain data and replaces only the method and the packed size. The
// caller must hand the same packed bytes to make_archive, damaged or lengthened ones included, or
// the header and the data after it would disagree.
HeaderFields compressed_entry(const std::string& name, const Bytes& data, const Bytes& packed, int method) {
    HeaderFields f = stored_entry(name, data);
    f.method = static_cast<uint8_t>(method);
    f.compressed_size = static_cast<uint32_t>(packed.size());
    return f;
}

// GoogleTest builds a new fixture for each test, so every test has a directory of its own. Within
// one test, sfx calls without a name share the path SETUP.EXE, so run one archive before building
// the next.
struct TestCommand : ::testing::Test {
    TempDir dir;
    std::string sfx(const Bytes& archive, const std::string& name = "SETUP.EXE") {
        return write_sfx(dir.file(name), archive);
    }
    // The status lines of the run (after the archive lines), one per entry.
    static std::vector<std::string> status_lines(const std::string& out) {
        // Collects every piece from "Testing " through its newline. An entry that is skipped
        // prints no such line and is missing from the result, so an index here counts tested
        // entries, not archive entries.
        std::vector<std::string> lines;
        size_t at = 0;
        while ((at = out.find("Testing ", at)) != std::string::npos) {
            size_t end = out.find('\n', at);
            lines.push_back(out.substr(at, end - at + 1));
            at = end;
        }
        return lines;
    }
};

// obzpack with every method over a mixed set of files: every entry tests good.
TEST_F(TestCommand, EveryMethodOfObzpackTestsGood) {
    struct File {
        std::string name;
        Bytes data;
    };
    std::ifstream module(DOZADAV_EXE, std::ios::binary);
    Bytes binary((std::istreambuf_iterator<char>(module)), std::istreambuf_iterator<char>());
    // Takes the minimum because resize alone would pad a module smaller than 300000 bytes with
    // zeros.
    binary.resize(std::min<size_t>(binary.size(), 300000));
    // Three sizes lie around one full window of 26624 bytes: one byte less, exactly one, and one
    // byte more. LONG.TXT, at 3145728 bytes, fills the window 118 times and leaves a rest.
    const File files[] = {
        {"EMPTY.DAT", {}},
        {"ONE.DAT", {0x41}},
        {"SOURCE.C", text_bytes(26623)},
        {"ZEROS.BIN", Bytes(26624, 0)},
        {"NOISE.BIN", noise_bytes(26625, 1)},
        {"MODULE.BIN", binary},
        {"LONG.TXT", text_bytes(3u << 20)},
        {"DOS.TXT", to_bytes("first line\r\nsecond line\r\n\x1a")},
    };
    for (const File& f : files) dir.write("in/" + f.name, std::string(f.data.begin(), f.data.end()));
    for (int method = 0; method <= 3; ++method) {
        std::string exe = dir.file(format_name("M%d.EXE", method));
        // The .TXT files go in as text entries.
        std::vector<std::string> args = {"-m", std::to_string(method), "-t", "*.TXT", exe};
        // The names are passed in table order, which is what lets status line i be compared with
        // files[i] below.
        for (const File& f : files) args.push_back(f.name);
        RunOptions in_dir;
        in_dir.cwd = dir.file("in");
        RunResult packed = run_program(OBZPACK_EXE, args, in_dir);
        ASSERT_EQ(packed.exit_code, 0) << packed.out << packed.err;
        RunResult r = run_program(exe, {"-t"});
        EXPECT_EQ(r.exit_code, 0) << "method " << method << "\n" << r.out;
        std::vector<std::string> lines = status_lines(r.out);
        // Must be an ASSERT: the loop below uses the line number as an index into files.
        ASSERT_EQ(lines.size(), std::size(files)) << r.out;
        for (size_t i = 0; i < lines.size(); ++i) {
            // Only the start and the end of the line are compared, since the percentages between
            // them depend on the size and the method.
            std::string start = "Testing " + std::string(display_name(files[i].name.c_str())) + "  " + zero_field;
            EXPECT_EQ(lines[i].substr(0, start.size()), start) << "method " << method << ": " << lines[i];
            // "OK" is padded with eight spaces to the ten characters of "CRC error!", so with the
            // newline either result is the last 11 characters of a line. The other tests rely on
            // the same width.
            EXPECT_EQ(lines[i].substr(lines[i].size() - 11), "OK        \n") << "method " << method;
        }
    }
}

TEST_F(TestCommand, DamagedCompressedDataIsACrcErrorWithExitCode3) {
    Bytes data = text_bytes(60000);
    Bytes packed = encode_method(data.data(), data.size(), 1);
    std::mt19937 rng(9);
    for (int round = 0; round < 6; ++round) {
        // Each round starts from the intact stream, so exactly one bit is wrong. The fixed seed
        // makes a failing round repeatable.
        Bytes damaged = packed;
        damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        // The sound entry behind the damaged one shows that a decoder led astray, stopping too
        // early or wanting more input, does not cost the module its place in the archive.
        std::string exe = sfx(make_archive(main_header("SETUP.EXE"),
                                           {{compressed_entry("DATA.TXT", data, damaged, 1), damaged},
                                            {stored_entry("AFTER.TXT", to_bytes("fine")), to_bytes("fine")}}));
        RunResult r = run_program(exe, {"-t"});
        std::vector<std::string> lines = status_lines(r.out);
        ASSERT_EQ(lines.size(), 2u) << r.out;
        EXPECT_EQ(lines[0].substr(lines[0].size() - 11), "CRC error!\n") << lines[0];
        EXPECT_EQ(lines[1].substr(lines[1].size() - 11), "OK        \n");  // the next entry is found
        EXPECT_NE(r.out.find("\nFound     1 error(s)!\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.exit_code, 3);
    }
}

TEST_F(TestCommand, DataLongerThanTheDecoderNeedsIsACrcError) {
    Bytes data = text_bytes(5000);
    Bytes packed = encode_method(data.data(), data.size(), 2);
    Bytes longer = packed;
    // The stream itself stays intact, so all 5000 bytes can still be decoded. Because
    // compressed_entry is given the longer data, the header counts the three surplus bytes, and
    // they alone cause the error.
    longer.insert(longer.end(), {0, 0, 0});
    std::string exe = sfx(make_archive(main_header("SETUP.EXE"),
                                       {{compressed_entry("DATA.TXT", data, longer, 2), longer},
                                        {stored_entry("AFTER.TXT", to_bytes("fine")), to_bytes("fine")}}));
    RunResult r = run_program(exe, {"-t"});
    std::vector<std::string> lines = status_lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], "Testing DATA.TXT       " + zero_field + percent_field(100) + "CRC error!\n");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 11), "OK        \n");
    EXPECT_EQ(r.exit_code, 3);

    // Extraction checks the same and leaves no output of the entry behind.
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    // Extraction writes below the working directory, so the run gets an empty one where a leftover
    // of DATA.TXT would be seen.
    RunOptions in_out;
    in_out.cwd = dir.file("out");
    r = run_program(exe, {"-x", "-y"}, in_out);
    EXPECT_NE(r.out.find("Extracting DATA.TXT       " + zero_field + percent_field(100) + "CRC error!\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_FALSE(dir.exists("out/DATA.TXT"));
    EXPECT_EQ(dir.read("out/AFTER.TXT"), "fine");
}

TEST_F(TestCommand, GarbledEntriesNeedTheirPassword) {
    Bytes text = text_bytes(3000);
    dir.write("in/A.TXT", std::string(text.begin(), text.end()));
    dir.write("in/B.BIN", "short one");
    RunOptions in_dir;
    in_dir.cwd = dir.file("in");
    for (int method : {0, 1}) {
        std::string exe = dir.file(format_name("G%d.EXE", method));
        ASSERT_EQ(run_program(OBZPACK_EXE, {"-m", std::to_string(method), "-gSecret", exe, "A.TXT", "B.BIN"},
                              in_dir)
                      .exit_code,
                  0);
        // Without a password both entries are passed over by name. With the right one, the same
        // archive must give two good status lines.
        RunResult none = run_program(exe, {"-t"});
        EXPECT_NE(none.out.find("File is password encrypted, Skipped A.TXT\n"), std::string::npos) << none.out;
        EXPECT_NE(none.out.find("File is password encrypted, Skipped B.BIN\n"), std::string::npos) << none.out;
        RunResult right = run_program(exe, {"-t", "-gSecret"});
        EXPECT_EQ(right.exit_code, 0) << right.out;
        EXPECT_EQ(status_lines(right.out).size(), 2u);
        for (const std::string& l : status_lines(right.out)) EXPECT_EQ(l.substr(l.size() - 11), "OK        \n");
    }
    // A wrong password on stored data: decoded, and its CRC fails.
    RunResult wrong = run_program(dir.file("G0.EXE"), {"-t", "-gSecreT"});
    std::vector<std::string> lines = status_lines(wrong.out);
    ASSERT_EQ(lines.size(), 2u) << wrong.out;
    for (const std::string& l : lines) EXPECT_EQ(l.substr(l.size() - 11), "CRC error!\n");
    EXPECT_NE(wrong.out.find("\nFound     2 error(s)!\n"), std::string::npos);
    EXPECT_EQ(wrong.exit_code, 3);
}

TEST_F(TestCommand, UnsupportedEntriesAreSkippedWithTheirReason) {
    struct Row {
        const char* reason;
        HeaderFields fields;
    };
    Bytes data = to_bytes("payload bytes");
    // Copies a valid stored entry and applies one row's change to it, so the reason printed can
    // come only from the fields that row sets.
    auto with = [&](auto change) {
        HeaderFields f = stored_entry("DATA.BIN", data);
        change(f);
        return f;
    };
    // Methods 0 to 3 test good above, so 4 is the first one beyond them. File types 3 and 4 are
    // accepted in the next test, which puts 2 and 5 on either side of them.
    const Row rows[] = {
        {"Unknown version: 6, ", with([](HeaderFields& f) { f.min_version = 6; })},
        {"File is password encrypted, ", with([](HeaderFields& f) { f.flags = 0x01; })},
        {"Unknown method: 4, ", with([](HeaderFields& f) { f.method = 4; })},
        {"Unknown method: 7, ", with([](HeaderFields& f) { f.method = 7; })},
        {"Unknown file type: 2, ", with([](HeaderFields& f) { f.file_type = 2; })},
        {"Unknown file type: 5, ", with([](HeaderFields& f) { f.file_type = 5; })},
        // The version is checked before the method.
        {"Unknown version: 9, ", with([](HeaderFields& f) {
             f.min_version = 9;
             f.method = 4;
         })},
    };
    for (const Row& row : rows) {
        std::string exe = sfx(make_archive(main_header("SETUP.EXE"),
                                           {{row.fields, data}, {stored_entry("NEXT.TXT", data), data}}));
        RunResult r = run_program(exe, {"-t"});
        // The leading newline ties the reason to the start of a line. Running on into the next
        // entry's line proves that nothing else is printed for the skipped one.
        EXPECT_NE(r.out.find(std::string("\n") + row.reason + "Skipped DATA.BIN\nTesting NEXT.TXT       "),
                  std::string::npos)
            << row.reason << "\n" << r.out;
        // Skipping an unsupported entry is not counted as an error.
        EXPECT_EQ(r.exit_code, 0) << row.reason << "\n" << r.out;
    }
}

TEST_F(TestCommand, EmptyEntriesDirectoriesAndTheStoredEdgeCase) {
    HeaderFields directory = stored_entry("DOCS", {});
    directory.file_type = 3;
    HeaderFields label = stored_entry("DISK1", {});
    label.file_type = 4;
    HeaderFields bad_dir = stored_entry("OTHER", {});
    bad_dir.file_type = 3;
    // The CRC-32 of no bytes is 0, so this value cannot match. It shows that the CRC is checked
    // even for a directory, which carries no data.
    bad_dir.file_crc = 0x1234;
    std::string exe = sfx(make_archive(main_header("SETUP.EXE"), {{stored_entry("EMPTY.TXT", {}), {}},
                                                                   {directory, {}},
                                                                   {label, {}},
                                                                   {bad_dir, {}}}));
    RunResult r = run_program(exe, {"-t"});
    std::vector<std::string> lines = status_lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    // The empty stored file prints its 0% field twice.
    EXPECT_EQ(lines[0], "Testing EMPTY.TXT      " + zero_field + zero_field + "OK        \n");
    EXPECT_EQ(lines[1], "Testing DOCS           " + zero_field + "OK        \n");
    EXPECT_EQ(lines[2], "Testing DISK1          " + zero_field + "OK        \n");
    EXPECT_EQ(lines[3], "Testing OTHER          " + zero_field + "CRC error!\n");
    EXPECT_EQ(r.exit_code, 3);
}

TEST_F(TestCommand, ProgressAtEveryFullWindowOfAMethodOneEntry) {
    // 254556 bytes of noise as literals: a percentage at every full window.
    Bytes data = noise_bytes(254556, 4);
    Bytes packed = encode_method(data.data(), data.size(), 1);
    std::string exe =
        sfx(make_archive(main_header("SETUP.EXE"), {{compressed_entry("NOISE.BIN", data, packed, 1), packed}}));
    RunResult r = run_program(exe, {"-t"});
    std::string expect = "Testing NOISE.BIN      " + zero_field;
    // Percentages are rounded down: the first window is 26624 of 254556 bytes, 10.4%, shown as 10,
    // and the ninth is 239616 bytes, 94.1%, shown as 94. A tenth would need 266240 bytes, so no
    // further field comes before OK.
    for (int p : {10, 20, 31, 41, 52, 62, 73, 83, 94}) expect += percent_field(p);
    expect += "OK        \n";
    ASSERT_EQ(status_lines(r.out).size(), 1u) << r.out;
    EXPECT_EQ(status_lines(r.out)[0], expect);
    // -i and -i2: no indicator; -i1 shows only sizes of 2^31 and more.
    for (const char* quiet : {"-i", "-i2", "-i1"}) {
        RunResult q = run_program(exe, {"-t", quiet});
        ASSERT_EQ(status_lines(q.out).size(), 1u) << q.out;
        EXPECT_EQ(status_lines(q.out)[0], "Testing NOISE.BIN      OK        \n") << quiet;
    }
    // A stored entry whose last read comes exactly one step (20480 bytes)
    // after the one shown before it still shows 100%. The reads: up to the
    // next 4096-byte boundary of the file, then 24576 bytes at a time.
    Bytes probe(1000, 'p');
    // A small archive with the same names, built only to measure how many header bytes stand
    // before the data.
    Bytes probe_archive = make_archive(main_header("SETUP.EXE"), {{stored_entry("STEP.BIN", probe), probe}});
    // Confirms that the archive closes with a four-byte end marker, which the next calculation
    // subtracts.
    ASSERT_EQ(Bytes(probe_archive.end() - 4, probe_archive.end()), (Bytes{0x60, 0xEA, 0, 0}));
    // Offset of the first data byte in the finished file: the module, then the headers, which are
    // what remains of the probe without its marker and data.
    size_t data_at = static_cast<size_t>(std::filesystem::file_size(DOZADAV_EXE)) + probe_archive.size() - 4 - probe.size();
    // The sum of the three reads. With data_at % 4096 equal to 1000, for example, they are 3096,
    // 24576 and 20480 bytes, 48152 in all. The size has to be computed because data_at moves with
    // the size of the module.
    size_t size = (4096 - data_at % 4096) + 24576 + 20480;
    Bytes stepped = noise_bytes(size, 6);
    // Only the file on disk is called STEP.EXE. The names inside the archive stay those of the
    // probe, so the headers keep the measured length.
    std::string stepped_exe =
        sfx(make_archive(main_header("SETUP.EXE"), {{stored_entry("STEP.BIN", stepped), stepped}}), "STEP.EXE");
    RunResult s = run_program(stepped_exe, {"-t"});
    ASSERT_EQ(status_lines(s.out).size(), 1u) << s.out;
    std::string line = status_lines(s.out)[0];
    std::string end = percent_field(100) + "OK        \n";
    // Without this check a shorter line would make the unsigned subtraction below wrap around.
    ASSERT_GE(line.size(), end.size());
    EXPECT_EQ(line.substr(line.size() - end.size()), end) << line;
}

TEST_F(TestCommand, DebugLettersReportTicksAndMemory) {
    Bytes data = text_bytes(3000);
    std::string exe = sfx(make_archive(main_header("SETUP.EXE"), {{stored_entry("A.TXT", data), data}}));
    // With -i there is no progress indicator, so the memory report follows directly after the
    // padded name.
    RunResult r = run_program(exe, {"-t", "-i", "-&tv"});
    std::vector<std::string> lines = status_lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    const std::string& l = lines[0];
    const std::string start = "Testing A.TXT          (near=";
    EXPECT_EQ(l.substr(0, start.size()), start);
    size_t ticks = l.find(" ticks, OK        \n");
    ASSERT_NE(ticks, std::string::npos) << l;
    // The tick count differs from run to run, so only its shape is checked: six characters, digits
    // or padding spaces. The ASSERT above keeps ticks - 6 from being computed from npos.
    EXPECT_EQ(l.substr(ticks - 6, 6).find_first_not_of(" 0123456789"), std::string::npos) << l;
    EXPECT_NE(l.find("(near="), std::string::npos);
    EXPECT_NE(l.find(", far="), std::string::npos);
}

}  // namespace
