// The t command through real self-extractors, the entry checks, the padded
// names, and the decoding driver's progress indicator, sink and reports.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <random>

#include "decode/skip.h"
#include "entries/testing.h"
#include "format/crc32.h"
#include "frame/errors.h"
#include "pack/encoder.h"
#include "test_decoder_fixture.h"

namespace {

// A file name with a number in it.
std::string format_name(const char* format, int number) {
    // The format must take exactly one int: "M%d.EXE" with 2 gives "M2.EXE". snprintf cuts longer
    // results at 31 characters.
    char name[32];
    std::snprintf(name, sizeof name, format, number);
    return name;
}


// The indicator is a field of five columns. Five blanks clear it, five backspaces go back to its
// start, "   0%" fills it, and five more backspaces leave the cursor where the next percentage
// overwrites it.
const std::string bs5 = "\b\b\b\b\b";
const std::string zero_field = "     " + bs5 + "   0%" + bs5;

// The number is right-aligned in four columns before the percent sign, so 40 gives "  40%" and 100
// gives " 100%". Both are five characters, which the five backspaces take back exactly.
std::string percent_field(int p) {
    char text[8];
    std::snprintf(text, sizeof text, "%4d%%", p);
    return text + bs5;
}

// The sequence of mt19937 is fixed by the standard, so a seed gives the same bytes on every run
// and a failure can be repeated. Each byte is the low eight bits of one draw.
Bytes random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Appends lines picked by a generator with a fixed seed until there are at least n bytes, then
// cuts to exactly n, possibly inside a line. A shorter text is therefore always the beginning of a
// longer one. The repeated lines give the encoder matches to find, unlike random_bytes.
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
    b.resize(n);
    return b;
}

// Takes the header of the plain data and replaces only the method and the compressed size. The CRC
// thus stays that of data even when packed was damaged or lengthened, which is what the error
// tests rely on.
HeaderFields compressed_entry(const std::string& name, const Bytes& data, const Bytes& packed, int method) {
    HeaderFields f = stored_entry(name, data);
    f.method = static_cast<uint8_t>(method);
    f.compressed_size = static_cast<uint32_t>(packed.size());
    return f;
}

struct TestCommand : ::testing::Test {
    TempDir dir;
    std::string sfx(const Bytes& archive, const std::string& name = "SETUP.EXE") {
        return write_sfx(dir.file(name), archive);
    }
    // The status lines of the run (after the archive lines), one per entry.
    static std::vector<std::string> status_lines(const std::string& out) {
        std::vector<std::string> lines;
        size_t at = 0;
        // Each search resumes at the newline that ended the previous line, so a line is taken once
        // and keeps its newline. If the last line has no newline, at becomes npos and the next
        // search ends the loop.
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
    // The minimum keeps resize from padding a module shorter than 300000 bytes with zeros.
    binary.resize(std::min<size_t>(binary.size(), 300000));
    // 26623, 26624 and 26625 bytes lie one below, exactly at and one above a full window of 26624,
    // where flushing the window is most easily wrong. LONG.TXT, at 3 MiB, fills the window more
    // than a hundred times.
    const File files[] = {
        {"EMPTY.DAT", {}},
        {"ONE.DAT", {0x41}},
        {"SOURCE.C", text_bytes(26623)},
        {"ZEROS.BIN", Bytes(26624, 0)},
        {"NOISE.BIN", random_bytes(26625, 1)},
        {"MODULE.BIN", binary},
        {"LONG.TXT", text_bytes(3u << 20)},
        {"DOS.TXT", to_bytes("first line\r\nsecond line\r\n\x1a")},
    };
    for (const File& f : files) dir.write("in/" + f.name, std::string(f.data.begin(), f.data.end()));
    for (int method = 0; method <= 3; ++method) {
        std::string exe = dir.file(format_name("M%d.EXE", method));
        // The .TXT files go in as text entries.
        std::vector<std::string> args = {"-m", std::to_string(method), "-t", "*.TXT", exe};
        for (const File& f : files) args.push_back(f.name);
        RunOptions in_dir;
        // obzpack runs inside the input directory, so the files can be given by their bare names,
        // the same names the status lines are compared with below.
        in_dir.cwd = dir.file("in");
        RunResult packed = run_program(OBZPACK_EXE, args, in_dir);
        ASSERT_EQ(packed.exit_code, 0) << packed.out << packed.err;
        RunResult r = run_program(exe, {"-t"});
        EXPECT_EQ(r.exit_code, 0) << "method " << method << "\n" << r.out;
        std::vector<std::string> lines = status_lines(r.out);
        // Must stop the test on a mismatch, because the loop below uses one index for both lines
        // and files.
        ASSERT_EQ(lines.size(), std::size(files)) << r.out;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string start = "Testing " + std::string(display_name(files[i].name.c_str())) + "  " + zero_field;
            EXPECT_EQ(lines[i].substr(0, start.size()), start) << "method " << method << ": " << lines[i];
            // "OK" with its eight blanks and "CRC error!" are both ten characters, eleven with the
            // newline. Cutting eleven from the end checks the result without knowing which
            // percentages were printed before it.
            EXPECT_EQ(lines[i].substr(lines[i].size() - 11), "OK        \n") << "method " << method;
        }
    }
}

TEST_F(TestCommand, DamagedCompressedDataIsACrcErrorWithExitCode3) {
    Bytes data = text_bytes(60000);
    Bytes packed = encode_method(data.data(), data.size(), 1);
    std::mt19937 rng(9);
    for (int round = 0; round < 6; ++round) {
        Bytes damaged = packed;
        // Flips one bit of one byte. Since C++17 the right side of the assignment is evaluated
        // first, so the bit number is drawn before the position; splitting the statement the other
        // way round would damage other places.
        damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        std::string exe = sfx(make_archive(main_header("SETUP.EXE"),
                                           {{compressed_entry("DATA.TXT", data, damaged, 1), damaged},
                                            {stored_entry("AFTER.TXT", to_bytes("fine")), to_bytes("fine")}}));
        RunResult r = run_program(exe, {"-t"});
        std::vector<std::string> lines = status_lines(r.out);
        ASSERT_EQ(lines.size(), 2u) << r.out;
        EXPECT_EQ(lines[0].substr(lines[0].size() - 11), "CRC error!\n") << lines[0];
        EXPECT_EQ(lines[1].substr(lines[1].size() - 11), "OK        \n");  // the next entry is found
        // Only the damaged entry is counted, although the archive has two.
        EXPECT_NE(r.out.find("\nFound     1 error(s)!\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.exit_code, 3);
    }
}

TEST_F(TestCommand, DataLongerThanTheDecoderNeedsIsACrcError) {
    Bytes data = text_bytes(5000);
    Bytes packed = encode_method(data.data(), data.size(), 2);
    Bytes longer = packed;
    // The header counts these three bytes as compressed data, as it takes its size from longer.
    // Nothing else differs from a good entry, so they alone cause the error.
    longer.insert(longer.end(), {0, 0, 0});
    std::string exe = sfx(make_archive(main_header("SETUP.EXE"),
                                       {{compressed_entry("DATA.TXT", data, longer, 2), longer},
                                        {stored_entry("AFTER.TXT", to_bytes("fine")), to_bytes("fine")}}));
    RunResult r = run_program(exe, {"-t"});
    std::vector<std::string> lines = status_lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    // The 100% stands before the error: the text is decoded to its end and the entry is still
    // refused.
    EXPECT_EQ(lines[0], "Testing DATA.TXT       " + zero_field + percent_field(100) + "CRC error!\n");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 11), "OK        \n");
    EXPECT_EQ(r.exit_code, 3);

    // Extraction checks the same and leaves no output of the entry behind.
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    RunOptions in_out;
    // Extraction writes below the current directory, so the results are looked for in out.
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
        // obzpack takes the password as a separate argument, while the self-extractor below wants
        // it joined to -g.
        ASSERT_EQ(run_program(OBZPACK_EXE, {"-m", std::to_string(method), "-g", "Secret", exe, "A.TXT", "B.BIN"},
                              in_dir)
                      .exit_code,
                  0);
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
    // The keys repeat with the password, so "SecreT" differs from "Secret" only at every sixth
    // byte. The nine bytes of B.BIN still contain one such byte, the sixth, and a single wrong
    // byte is enough to change a CRC-32.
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
    // Starts from a stored entry that would test good and applies one change to a copy, so the
    // reason printed can only come from that change.
    auto with = [&](auto change) {
        HeaderFields f = stored_entry("DATA.BIN", data);
        change(f);
        return f;
    };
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
        // The text searched for runs from the reason straight into the status line of the next
        // entry. It therefore also shows that nothing is printed in between and that the skipped
        // entry's data was passed over correctly.
        EXPECT_NE(r.out.find(std::string("\n") + row.reason + "Skipped DATA.BIN\nTesting NEXT.TXT       "),
                  std::string::npos)
            << row.reason << "\n" << r.out;
        // A skipped entry is not an error: the exit code stays 0.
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
    // The CRC-32 of no bytes is 0, so this value cannot match. The row shows that an entry without
    // data still has its CRC compared.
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
    Bytes data = random_bytes(254556, 4);
    Bytes packed = encode_method(data.data(), data.size(), 1);
    std::string exe =
        sfx(make_archive(main_header("SETUP.EXE"), {{compressed_entry("NOISE.BIN", data, packed, 1), packed}}));
    RunResult r = run_program(exe, {"-t"});
    std::string expect = "Testing NOISE.BIN      " + zero_field;
    // 254556 / 26624 is 9.56, hence nine full windows and nine percentages. Each is the whole part
    // of its share: two windows are 20.92% and show 20, nine are 94.13% and show 94. The remaining
    // 14940 bytes do not fill a window and add no percentage.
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
}

TEST_F(TestCommand, DebugLettersReportTicksAndMemory) {
    Bytes data = text_bytes(3000);
    std::string exe = sfx(make_archive(main_header("SETUP.EXE"), {{stored_entry("A.TXT", data), data}}));
    // -i removes the percentages, so the report follows the padded name directly and the start of
    // the line can be compared as a whole.
    RunResult r = run_program(exe, {"-t", "-i", "-&tv"});
    std::vector<std::string> lines = status_lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    const std::string& l = lines[0];
    const std::string start = "Testing A.TXT          (near=";
    EXPECT_EQ(l.substr(0, start.size()), start);
    size_t ticks = l.find(" ticks, OK        \n");
    ASSERT_NE(ticks, std::string::npos) << l;
    // The tick count changes from run to run, so only its form is checked: the six characters
    // before " ticks" are digits or blanks.
    EXPECT_EQ(l.substr(ticks - 6, 6).find_first_not_of(" 0123456789"), std::string::npos) << l;
    EXPECT_NE(l.find("(near="), std::string::npos);
    EXPECT_NE(l.find(", far="), std::string::npos);
}

// ---------------------------------------------------------------------------
// In-process: the driver's pieces on their own.

TEST(DisplayName, PadsShortNamesToTheirColumn) {
    // A name without a directory is padded to 13 columns, one with a directory to 26, and a longer
    // name is left uncut. README.TXT has 10 characters and gets 3 blanks; DIR\SUB\NAME.EXT has 16
    // and gets 10.
    struct Row {
        const char* name;
        const char* shown;
    } rows[] = {
        {"README.TXT", "README.TXT   "},
        {"DIR\\SUB\\NAME.EXT", "DIR\\SUB\\NAME.EXT          "},
        {"A\\B", "A\\B                       "},
        {"\\ROOT.TXT", "\\ROOT.TXT    "},  // a leading backslash is not a level
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
        {"LONGNAME1.TXT", "LONGNAME1.TXT"},
        {"", "             "},
    };
    for (const Row& r : rows) EXPECT_STREQ(display_name(r.name), r.shown) << r.name;
}

TEST(DecodeDriver, StoredCopyReadsUpToTheNext4096ByteBoundaryFirst) {
    EntryCase c;
    c.method = 0;
    c.data = random_bytes(10000, 2);
    c.original_size = 10000;
    c.file_crc = crc32_of(c.data.data(), c.data.size());
    // The data starts at 4196 and the next multiple of 4096 is 8192, so the first read takes 8192
    // - 4196 = 3996 bytes. Later reads then start on a boundary.
    c.lead = 4096 + 100;
    c.progress_mode = 0;
    EntryResult r = run_entry(c);
    EXPECT_EQ(r.output, c.data);
    EXPECT_EQ(r.crc, c.file_crc);
    // 3996 bytes (39.96%, shown as 40%), then 6004 more: under 20480, nothing.
    EXPECT_EQ(r.messages, zero_field + percent_field(40));
    EXPECT_EQ(r.compressed_left, 0);
    // The position is counted from the start of the entry's data; the lead is not part of it.
    EXPECT_EQ(r.stream_pos, 10000);
}

TEST(DecodeDriver, ByteCountFormForSizesOf2GiBAndMore) {
    struct Row {
        int mode;
        std::string expect;
    };
    const std::string bs10 = bs5 + bs5;
    // 2^31 does not fit a signed 32-bit number and prints as -2147483648. These sizes use a field
    // of ten columns with ten backspaces in place of the five-column percentage, and modes 1 and 3
    // print nothing at all.
    const Row rows[] = {
        {0, "          " + bs10 + "         0" + bs10 + "-2147483648" + bs10},
        {2, "          " + bs10 + "         0" + bs10 + "-2147483648" + bs10},
        {1, ""},
        {3, ""},
    };
    for (const Row& row : rows) {
        EntryCase c;
        c.method = 0;
        c.original_size = 0x80000000u;
        // With no compressed bytes the case needs no 2 GiB of data; the form is chosen by the
        // original size alone.
        c.compressed_size = 0;
        c.progress_mode = row.mode;
        EntryResult r = run_entry(c);
        EXPECT_EQ(r.messages, row.expect) << "mode " << row.mode;
    }
}

TEST(DecodeDriver, TextFromOtherSystemsLosesTheEighthBitAfterTheCrc) {
    Bytes data;
    // 7 is odd, so i * 7 runs through all 256 byte values before it repeats. 600 bytes thus hold
    // every value with the eighth bit set.
    for (int i = 0; i < 600; ++i) data.push_back(static_cast<uint8_t>(i * 7));
    uint32_t crc = crc32_of(data.data(), data.size());
    Bytes masked = data;
    for (auto& b : masked) b &= 0x7F;
    struct Row {
        int file_type;
        int host_os;
        int method;
        bool cleared;
    } rows[] = {{1, 2, 0, true}, {1, 2, 1, true}, {1, 0, 0, false}, {0, 2, 0, false}, {0, 2, 1, false}};
    // The bit is cleared only when file type 1 and host system 2 come together; the last three
    // rows each lack one of the two. The method makes no difference.
    for (const Row& row : rows) {
        EntryCase c;
        c.method = row.method;
        c.data = row.method ? encode_method(data.data(), data.size(), row.method) : data;
        c.original_size = static_cast<uint32_t>(data.size());
        c.file_type = row.file_type;
        c.host_os = row.host_os;
        EntryResult r = run_entry(c);
        // Holds for the masked rows too: the CRC is taken over the full bytes, so masking before
        // the CRC would fail here.
        EXPECT_EQ(r.crc, crc);
        EXPECT_EQ(r.output, row.cleared ? masked : data) << row.file_type << "/" << row.host_os;
    }
}

// A memory file that refuses to grow: every write past its size fails.
int full_file() {
    // Without MFD_ALLOW_SEALING the seal below would be refused. The file is still empty when it
    // is sealed, so even the first byte written fails.
    int fd = memfd_create("full", MFD_ALLOW_SEALING);
    fcntl(fd, F_ADD_SEALS, F_SEAL_GROW);
    return fd;
}

TEST(DecodeDriver, FailedWritesEndTheRunExceptShortOnesToADevice) {
    Bytes data = random_bytes(30000, 3);
    struct Row {
        const char* what;
        bool device;
        int file_type;
        int host_os;
        bool ends;
    } rows[] = {
        {"file, binary", false, 0, 0, true},
        {"file, text conversion", false, 1, 2, true},
        {"character device, binary", true, 0, 0, false},
        {"character device, text conversion", true, 1, 2, true},
    };
    // A failed binary write to a device is tolerated, but with text conversion (type 1 from system
    // 2) it ends the run on a device as on a file.
    for (const Row& row : rows) {
        reset_run_records();
        crc32_make_table();
        end_run_hook = throw_run_ended;
        header = ArchiveHeader{};
        header.file_type = static_cast<int16_t>(row.file_type);
        header.host_os = static_cast<uint8_t>(row.host_os);
        // /dev/full is a character device on which every write fails with "no space left", the
        // counterpart of the sealed file.
        int fd = row.device ? open("/dev/full", O_WRONLY) : full_file();
        sink.file = stream_attach(fd, false, true, false, false);
        // Without a buffer the failure appears inside sink_write, where the try block is, and not
        // at a later flush or close.
        stream_set_buffer(sink.file, 0);
        bool ended = false;
        int code = 0;
        std::string out = capture_messages([&] {
            // Caught inside the lambda, so that capture_messages returns normally and hands over
            // the message printed before the run ended.
            try {
                sink_write(data.data(), data.size());
            } catch (const RunEnded& e) {
                ended = true;
                code = e.code;
            }
        });
        EXPECT_EQ(ended, row.ends) << row.what;
        if (row.ends) {
            EXPECT_NE(out.find("\nCan't write file. Disk full?\n"), std::string::npos) << row.what << out;
            EXPECT_EQ(code, 5) << row.what;
        }
        stream_close(sink.file);
        sink.file = nullptr;
        // The hook is global: left set, it would make a later test's end of run throw where
        // nothing catches it.
        end_run_hook = nullptr;
    }
}

TEST(DecodeDriver, SkipForwardMovesShortDistancesByReadingAndLongOnesBySeeking) {
    reset_run_records();
    int fd = memfd_create("skip", 0);
    Bytes bytes = random_bytes(20000, 8);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // write left the offset at the end of the file, and the stream has to start at byte 0.
    lseek(fd, 0, SEEK_SET);
    Stream* s = stream_attach(fd, true, false, false, false);
    // The steps lie on both sides of 4096 and include no move at all. They add up to 15192, inside
    // the 20000 bytes, so there is still a byte to read afterwards.
    for (int64_t step : {0, 1, 4095, 4096, 7000}) {
        int64_t before = stream_tell(s);
        skip_forward(s, step);
        EXPECT_EQ(stream_tell(s), before + step);
    }
    // Reading a byte shows that the data moved along with the reported position, which stream_tell
    // alone would not prove.
    EXPECT_EQ(stream_getc(s), bytes[0 + 1 + 4095 + 4096 + 7000]);
    // A stored size of 2^31 or more is a forward move too, never backward.
    archive_stream = s;
    stream_seek(s, 100, SEEK_SET);
    header = ArchiveHeader{};
    // As int32_t this is -2147483648. Taken as a signed distance it would move backward from 100;
    // taken as unsigned it leads to 2147483748, far past the end of the file, which a seek allows.
    header.compressed_size = static_cast<int32_t>(0x80000000u);
    skip_entry_data();
    EXPECT_EQ(stream_tell(s), 100 + 0x80000000ll);
    // Cleared so that the global does not keep pointing at a stream that is about to be closed.
    archive_stream = nullptr;
    stream_close(s);
}

}  // namespace
