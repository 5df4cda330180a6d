// Multi-volume sets: the sets obzpack writes, and the module
// going through a set volume after volume with its questions, bells, start
// volume and files carried from one volume into the next.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/volumes.h"
#include "format/crc32.h"
#include "format/volume_name.h"
#include "support/harness.h"
#include "support/pty.h"

namespace {

// ---------------------------------------------------------------------------
// Reading a volume back, as the format lays it out.

uint32_t get32(const Bytes& b, size_t at) {
    // Lowest byte first: 78 56 34 12 gives 0x12345678. The top byte is widened to unsigned before
    // the shift, because a value of 0x80 or more would not fit a signed int. Nothing checks the
    // bounds, so the caller must know that four bytes are there.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint16_t get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// One entry header with its data as it lies in the volume, so still packed when method is not 0.
// ext_position stays 0 when the header carries no position.
struct ReadEntry {
    uint8_t flags = 0, method = 0, file_type = 0;
    uint32_t compressed = 0, original = 0, crc = 0, date_time = 0;
    int32_t ext_position = 0;
    std::string name;
    Bytes data;
};

struct ReadVolume {
    uint8_t main_flags = 0;
    std::string comment;
    std::vector<ReadEntry> entries;
    bool ended = false;  // the end marker closes the file
};

// Reads the headers from offset start; every header CRC must be good.
ReadVolume read_volume(const Bytes& file, size_t start) {
    // The walk keeps at on the start of a header. A header is two marker bytes, a 16-bit size, the
    // basic part, its CRC, extended headers up to a zero size, and then the data. Start is 0 for a
    // plain volume and the module's length for a volume with the module in front.
    ReadVolume v;
    size_t at = start;
    bool main = true;
    while (at + 4 <= file.size()) {
        EXPECT_EQ(file[at], 0x60);
        EXPECT_EQ(file[at + 1], 0xEA);
        uint16_t size = get16(file, at + 2);
        at += 4;
        if (size == 0) {
            // Size 0 is the end marker. The volume counts as ended only if nothing follows it, so
            // trailing bytes show up as a failure in the callers that check this.
            v.ended = at == file.size();
            return v;
        }
        Bytes basic(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + size));
        // The CRC stands right behind the basic part and covers only that part, not the marker and
        // the size in front of it.
        EXPECT_EQ(get32(file, at + size), crc32_of(basic.data(), basic.size()));
        at += size + 4;
        while (get16(file, at) != 0) at += 2 + get16(file, at) + 4;  // extended headers
        // Steps over the zero size that ended the extended headers; without it the data would
        // start two bytes early.
        at += 2;
        ReadEntry e;
        e.flags = basic[4];
        e.method = basic[5];
        e.file_type = basic[6];
        e.date_time = get32(basic, 8);
        e.compressed = get32(basic, 12);
        e.original = get32(basic, 16);
        e.crc = get32(basic, 20);
        // Offset 30 is read only when flag 0x08 says that a position is stored there. Without the
        // flag other bytes, such as the name, may lie at this offset.
        if (e.flags & 0x08) e.ext_position = static_cast<int32_t>(get32(basic, 30));
        // The first byte of the basic part is the length of its fixed fields, so the name begins
        // at that offset. It ends with a zero byte, and in the main header the comment starts
        // directly after that zero. The name must therefore be read before the comment.
        e.name = reinterpret_cast<const char*>(basic.data() + basic[0]);
        // The first header describes the archive, not a file. It has no data behind it, so the
        // loop goes on before any data is taken, and it is not added to the entries.
        if (main) {
            v.main_flags = e.flags;
            v.comment = reinterpret_cast<const char*>(basic.data() + basic[0] + e.name.size() + 1);
            main = false;
            continue;
        }
        e.data.assign(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + e.compressed));
        at += e.compressed;
        v.entries.push_back(e);
    }
    // Reached when fewer than four bytes are left and no end marker was seen. The test fails, but
    // the entries read so far are still returned.
    ADD_FAILURE() << "no end marker";
    return v;
}

Bytes read_bytes(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    Bytes out;
    if (!f) return out;
    // An int and not a char, so that a byte of 0xFF stays distinct from EOF and does not end the
    // reading early.
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return out;
}

int64_t file_size(const std::string& path) {
    struct stat st;
    // The -1 for a file that does not exist lets the tests prove a volume's absence, and keeps it
    // apart from an existing empty file with size 0.
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

time_t file_mtime(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// Random bytes (incompressible) or random words (compressible), the same on
// every run.
std::string random_bytes(size_t n, unsigned seed) {
    // The C++ standard fixes the sequence of mt19937 for a given seed, so the content and with it
    // the cutting into volumes is the same on each run.
    std::mt19937 rng(seed);
    std::string s(n, 0);
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

std::string random_words(size_t n, unsigned seed, const char* line_end = "\n") {
    static const char* const words[] = {"disk", "volume", "archive", "header", "set", "part", "next", "file"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        // The 8 must match the number of words. One draw picks the word and a second picks what
        // follows it, a line end in about one case of nine.
        s += words[rng() % 8];
        s += rng() % 9 == 0 ? line_end : " ";
    }
    // Cuts the overshoot of the last word, so the size is exactly n and the text may end within a
    // word.
    s.resize(n);
    return s;
}

// A run in directory cwd with stdin_text as redirected input.
RunOptions in_dir(const std::string& cwd, const std::string& stdin_text = "") {
    RunOptions o;
    o.cwd = cwd;
    o.stdin_text = stdin_text;
    return o;
}

// Runs obzpack over the files below dir/src; returns its result.
RunResult obzpack(const TempDir& dir, const std::vector<std::string>& options, const std::string& output,
                  const std::vector<std::string>& inputs) {
    // With -C the inputs are named relative to src, and those short names are what the entries are
    // called. The options stand before the output name, and the inputs come last.
    std::vector<std::string> args = {"-q", "-C", dir.file("src")};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir.file(output));
    args.insert(args.end(), inputs.begin(), inputs.end());
    return run_program(OBZPACK_EXE, args);
}

// ---------------------------------------------------------------------------
// The sets obzpack writes.

struct PackFile {
    const char* name;
    std::string content;
    bool text;
};

struct LayoutCase {
    const char* title;
    const char* method;
    int64_t volume_size;
    std::vector<PackFile> files;
};

std::string dos_text(const std::string& s) {
    std::string out;
    for (char c : s) {
        // "a\nb" becomes "a\r\nb". A CR already in front of the LF would be doubled, so the input
        // must have plain LF line ends.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// What a text entry holds: CR LF read as LF.
std::string stored_text(const std::string& s) {
    // A CR is dropped only directly before an LF; a lone CR and one at the very end stay:
    // "a\r\nb\r" gives "a\nb\r".
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    return out;
}

std::vector<LayoutCase> layout_cases() {
    return {
        {"stored, small volumes", "0", 3000,
         {{"ONE.BIN", random_bytes(10000, 1), false}, {"TWO.TXT", "short\n", false},
          {"THREE.BIN", random_bytes(2500, 2), false}}},
        {"compressed parts", "1", 1500, {{"WORDS.TXT", random_words(60000, 3), false}}},
        {"text entry, positions in stored bytes", "0", 2000,
         {{"LINES.TXT", dos_text(random_words(9000, 4)), true}}},
        {"empty file and a file that fits exactly", "0", 600,
         {{"EMPTY.DAT", "", false}, {"SMALL.BIN", random_bytes(700, 5), false}}},
    };
}

TEST(PackVolumes, PartsAndVolumesFollowTheLayout) {
    for (const LayoutCase& c : layout_cases()) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        std::vector<std::string> names;
        // Without the module in front, even the first volume starts with its main header, so all
        // volumes of the set can be read from offset 0 and the size limit applies to the first one
        // too.
        std::vector<std::string> options = {"--no-stub", "-m", c.method, "-v", std::to_string(c.volume_size),
                                            "-c", "the comment"};
        for (const PackFile& f : c.files) {
            dir.write(std::string("src/") + f.name, f.content);
            names.push_back(f.name);
            if (f.text) options.insert(options.end(), {"-t", f.name});
        }
        RunResult packed = obzpack(dir, options, "PLAIN.OBZ", names);
        ASSERT_EQ(packed.exit_code, 0) << packed.err;

        // Volumes in order: every one within the size, each saying whether
        // another follows, and no volume beyond the last.
        std::vector<ReadVolume> volumes;
        // Volume 0 is the named output itself, and later names are derived from it by number. The
        // loop follows the flag 0x04 in the main header, not the files on disk, so a flag that
        // disagrees with the files is noticed either way.
        for (int n = 0;; ++n) {
            std::string path = n == 0 ? dir.file("PLAIN.OBZ") : volume_file_name(dir.file("PLAIN.OBZ"), n);
            int64_t size = file_size(path);
            // A missing volume has to stop the test here, because read_bytes would return it as an
            // empty file and the messages that follow would mislead.
            ASSERT_GE(size, 0) << path;
            EXPECT_LE(size, c.volume_size) << path;
            volumes.push_back(read_volume(read_bytes(path), 0));
            EXPECT_TRUE(volumes.back().ended) << path;
            // The comment belongs to the first volume alone: it must be filled for n = 0 and empty
            // for the later volumes.
            EXPECT_EQ(volumes.back().comment.empty(), n != 0) << path;
            if (!(volumes.back().main_flags & 0x04)) {
                EXPECT_EQ(file_size(volume_file_name(dir.file("PLAIN.OBZ"), n + 1)), -1);
                break;
            }
            // Ends the test when the flag 0x04 is never cleared, instead of letting the loop run
            // on.
            ASSERT_LT(n, 99);
        }
        // The inputs are chosen larger than the limit. A set of one volume would pass the checks
        // below without testing any split.
        EXPECT_GT(volumes.size(), 1u);

        // Each file: its parts in order, flags and positions tying them
        // together, each part its own checked stream.
        size_t v = 0, e = 0;
        // v and e, the current volume and the next entry in it, run on from file to file and are
        // not reset. The files must therefore come in the order in which they were packed.
        for (const PackFile& f : c.files) {
            SCOPED_TRACE(f.name);
            std::string expected = f.text ? stored_text(f.content) : f.content;
            std::string joined;
            bool first = true;
            for (;;) {
                while (v < volumes.size() && e >= volumes[v].entries.size()) ++v, e = 0;
                ASSERT_LT(v, volumes.size());
                // Taking the entry moves e past it at once. This is why e can be compared with the
                // number of entries below to see whether the part was the last one in its volume.
                const ReadEntry& part = volumes[v].entries[e++];
                EXPECT_EQ(part.name, f.name);
                EXPECT_EQ(part.file_type, f.text ? 1 : 0);
                EXPECT_EQ((part.flags & 0x08) != 0, !first);
                // The position is the number of unpacked bytes in the earlier parts. In a text
                // entry these are the bytes after CR LF has become LF, because joined grows from
                // the converted text and not from the file on disk.
                EXPECT_EQ(part.ext_position, first ? 0 : static_cast<int32_t>(joined.size()));
                // Stops before a part that claims more than the file holds; substr would quietly
                // return a shorter slice and hide the wrong size.
                ASSERT_LE(joined.size() + part.original, expected.size());
                std::string slice = expected.substr(joined.size(), part.original);
                // Each part carries the CRC of its own slice, not of the whole file, so a volume
                // can be checked without the others.
                EXPECT_EQ(part.crc, crc32_of(slice.data(), slice.size()));
                if (part.method == 0) {
                    EXPECT_EQ(std::string(part.data.begin(), part.data.end()), slice);
                } else {
                    EXPECT_LT(part.compressed, part.original);
                }
                joined += slice;
                first = false;
                bool continues = (part.flags & 0x04) != 0;
                // A part that continues ends its volume.
                if (continues) {
                    EXPECT_EQ(e, volumes[v].entries.size());
                }
                if (!continues) break;
            }
            EXPECT_EQ(joined.size(), expected.size());
        }
        while (v < volumes.size() && e >= volumes[v].entries.size()) ++v, e = 0;
        // The step above moves v to the end only when no entry remains, so an extra entry in a
        // later volume leaves v short of the count.
        EXPECT_EQ(v, volumes.size()) << "entries left over";
    }
}

TEST(PackVolumes, TheModuleInTheFirstVolumeAndVolumesTooSmall) {
    TempDir dir;
    dir.write("src/DATA.BIN", random_bytes(5000, 6));
    // The module alone exceeds the size: the first volume holds only the
    // main header, the data starts in the second.
    RunResult packed = obzpack(dir, {"-m", "0", "-v", "4000"}, "SETUP.EXE", {"DATA.BIN"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    int64_t module_size = file_size(DOZADAV_EXE);
    Bytes first = read_bytes(dir.file("SETUP.EXE"));
    ASSERT_GT(static_cast<int64_t>(first.size()), module_size);
    // Behind the module the archive must start exactly at the module's length; any filling between
    // them would fail the marker check in read_volume.
    ReadVolume v = read_volume(first, static_cast<size_t>(module_size));
    EXPECT_TRUE(v.ended);
    EXPECT_EQ(v.main_flags & 0x04, 0x04);
    EXPECT_TRUE(v.entries.empty());
    // The first volume is a program and must come out executable, even though it holds no file
    // data.
    EXPECT_EQ(access(dir.file("SETUP.EXE").c_str(), X_OK), 0);
    EXPECT_FALSE(read_volume(read_bytes(dir.file("SETUP.E01")), 0).entries.empty());

    // A size beyond the module: the first volume holds the module and the
    // first part of the data, within the size; the set extracts whole.
    {
        TempDir set;
        set.write("src/DATA.BIN", dir.read("src/DATA.BIN"));
        // The 3000 bytes beyond the module are shared by the headers and the first part of the
        // data. With 5000 bytes to store, the file must continue in a second volume.
        int64_t limit = module_size + 3000;
        RunResult r = obzpack(set, {"-m", "0", "-v", std::to_string(limit)}, "SETUP.EXE", {"DATA.BIN"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        Bytes with_module = read_bytes(set.file("SETUP.EXE"));
        EXPECT_LE(static_cast<int64_t>(with_module.size()), limit);
        ReadVolume head = read_volume(with_module, static_cast<size_t>(module_size));
        ASSERT_EQ(head.entries.size(), 1u);
        // The mask 0x0C looks at both flags together: 0x04 alone means that the file goes on in
        // the next volume but did not begin in an earlier one.
        EXPECT_EQ(head.entries[0].flags & 0x0C, 0x04);
        // Of the 3000 bytes left, more than 2000 must be data. A packer that starts the next
        // volume too early would keep within the limit and still fail here.
        EXPECT_GT(head.entries[0].original, 2000u);
        TempDir out;
        RunResult x = run_program(set.file("SETUP.EXE"), {"-y"}, in_dir(out.path));
        EXPECT_EQ(x.exit_code, 0) << x.out;
        EXPECT_EQ(out.read("DATA.BIN"), set.read("src/DATA.BIN"));
    }

    // A volume that cannot hold a header and a byte of data is refused.
    RunResult tiny = obzpack(dir, {"--no-stub", "-v", "60"}, "TINY.OBZ", {"DATA.BIN"});
    EXPECT_NE(tiny.exit_code, 0);
    EXPECT_NE(tiny.err.find("too small"), std::string::npos) << tiny.err;
}

// ---------------------------------------------------------------------------
// The module going through a set built by obzpack: SETUP.EXE holds only the
// main header (the module fills the volume), SETUP.E01 and SETUP.E02 the
// data, BIG.BIN split across them.

// An odd second, which a DOS date cannot hold: a file dated by its POSIX
// record shows it, one dated by its DOS date does not.
const time_t big_time = local_time(2001, 2, 3, 4, 5, 7);
const unsigned big_mode = 0750;

struct ObzpackSet : ::testing::Test {
    TempDir dir;
    bool volume_check = true;  // the set records each volume's length and CRC
    std::string big = random_words(200000, 7);
    std::string small = "a small file\n";
    std::string module;

    void SetUp() override {
        dir.write("src/SMALL.TXT", small);
        dir.write("src/BIG.TXT", big);
        set_mtime(dir.file("src/BIG.TXT"), big_time);
        ::chmod(dir.file("src/BIG.TXT").c_str(), big_mode);
        std::vector<std::string> options = {"-m", "2", "-v", "16k"};
        if (!volume_check) options.push_back("--no-volume-check");
        RunResult packed = obzpack(dir, options, "SETUP.EXE", {"SMALL.TXT", "BIG.TXT"});
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
        module = dir.file("SETUP.EXE");
        // Exactly three volumes, BIG.TXT carried from the second to the third.
        ASSERT_GE(file_size(dir.file("SETUP.E02")), 0);
        ASSERT_EQ(file_size(dir.file("SETUP.E03")), -1);
        ReadVolume second = read_volume(read_bytes(dir.file("SETUP.E01")), 0);
        ASSERT_FALSE(second.entries.empty());
        ASSERT_EQ(second.entries.back().name, "BIG.TXT");
        ASSERT_EQ(second.entries.back().flags & 0x0C, 0x04);
        ASSERT_EQ(read_volume(read_bytes(dir.file("SETUP.E02")), 0).entries.front().flags & 0x0C, 0x08);
    }
};

// The bell is part of the string, so finding the question in the output also proves that the bell
// came directly before it. The same holds for the question below.
const char question2[] = "\aOK to process next volume (2)? ";

const char question3[] = "\aOK to process next volume (3)? ";

TEST_F(ObzpackSet, QuestionsAfterBellsOnTerminalAndRedirectedInput) {
    // On a terminal an answer is sent once its question has appeared; redirected input holds the
    // three answers from the start. Both ways must lead to the same files.
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "redirected input");
        TempDir out;
        RunResult r = terminal ? run_in_pty(module, {}, out.path,
                                            {{"Continue extraction? ", "y\n"},
                                             {"next volume (2)? ", "y\n"},
                                             {"next volume (3)? ", "y\n"}})
                               : run_program(module, {}, in_dir(out.path, "y\ny\ny\n"));
        // The terminal echoes the typed answer into the output, while redirected input leaves no
        // trace. Text that is compared beyond a question has to allow for this.
        std::string echo = terminal ? "y\n" : "";
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(out.read("SMALL.TXT"), small);
        EXPECT_EQ(out.read("BIG.TXT"), big);
        EXPECT_EQ(file_mtime(out.file("BIG.TXT")), big_time);
        // The first volume has no entries; the second question follows the
        // second volume's totals; a last bell ends the set.
        EXPECT_NE(r.out.find("    0 file(s)\n" + std::string(question2) + echo), std::string::npos) << r.out;
        // The place of the third question is kept because " at position " must come after it, when
        // the rest of BIG.TXT is appended. If the question is missing, the later search starts at
        // npos and fails as well.
        size_t q3 = r.out.find(std::string(" file(s)\n") + question3 + echo);
        EXPECT_NE(q3, std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Continued on next volume, OK        \n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" at position ", q3), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("process next volume (4)"), std::string::npos) << r.out;
        // The last ten characters are " file(s)", the newline and the bell, so nothing may be
        // printed after the final bell.
        EXPECT_EQ(r.out.substr(r.out.size() - 10), " file(s)\n\a") << r.out;
    }
}

TEST_F(ObzpackSet, PresetAnswersTakeTheVolumesWithoutQuestions) {
    struct Preset {
        std::vector<std::string> args;
        std::string stdin_text;
    };
    // -zv presets only the volume questions, so the question at the start still needs one "y" from
    // the input. -y answers that one too and gets no input at all.
    const Preset presets[] = {{{"-zv"}, "y\n"}, {{"-y"}, ""}};
    for (const Preset& p : presets) {
        SCOPED_TRACE(p.args[0]);
        TempDir out;
        RunResult r = run_program(module, p.args, in_dir(out.path, p.stdin_text));
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out.find("process next volume"), std::string::npos) << r.out;
        // The bell still sounds before each further volume.
        EXPECT_NE(r.out.find("    0 file(s)\n\aExtracting SMALL.TXT"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" file(s)\n\aExtracting BIG.TXT"), std::string::npos) << r.out;
        EXPECT_EQ(out.read("BIG.TXT"), big);
    }
}

TEST_F(ObzpackSet, RemovableMediaAskForTheDiskette) {
    // The module with the fault seam counts every drive as removable when
    // asked to; -y does not answer the diskette question, -zv does.
    RunResult packed = obzpack(dir, {"-m", "2", "-v", "16k", "--stub", DOZADAV_FAULTY_EXE}, "DISK.EXE",
                               {"SMALL.TXT", "BIG.TXT"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    // Set only after the packing, so that obzpack runs without it. The variable belongs to the
    // test process and is passed on to the programs it starts, so it has to be removed at the end
    // or later tests would see it.
    setenv("DOZADAV_FAULTS", "removable", 1);
    // The answers match the questions left open: three without a switch, for the start and volumes
    // 2 and 3; two with -y, which answers only the start; one with -zv, which answers only the
    // volumes.
    struct Case {
        std::vector<std::string> args;
        std::string answers;
        bool asked;
    } cases[] = {{{}, "y\ny\ny\n", true}, {{"-y"}, "y\ny\n", true}, {{"-zv"}, "y\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no switch" : c.args[0]);
        TempDir out;
        RunResult r = run_program(dir.file("DISK.EXE"), c.args, in_dir(out.path, c.answers));
        EXPECT_EQ(r.exit_code, 0) << r.out;
        for (const char* q : {"\aInsert diskette with next volume (2).  Enter \"Y\" when ready: ",
                              "\aInsert diskette with next volume (3).  Enter \"Y\" when ready: "})
            EXPECT_EQ(r.out.find(q) != std::string::npos, c.asked) << r.out;
        // The diskette question takes the place of the usual one; the two never appear in the same
        // run.
        EXPECT_EQ(r.out.find("process next volume"), std::string::npos) << r.out;
        EXPECT_EQ(out.read("BIG.TXT"), big);
    }
    unsetenv("DOZADAV_FAULTS");
}

TEST_F(ObzpackSet, MissingVolume) {
    ASSERT_EQ(::rename(dir.file("SETUP.E02").c_str(), dir.file("moved").c_str()), 0);
    std::string missing = dir.file("SETUP.E02");
    // With -y the run ends at once.
    {
        TempDir out;
        RunResult r = run_program(module, {"-y"}, in_dir(out.path));
        EXPECT_EQ(r.exit_code, 6) << r.out;
        // "\nCan't open " has 12 characters and the final newline is one more, which gives the 13.
        // The assertion keeps the subtraction below from wrapping around when the output is too
        // short.
        ASSERT_GT(r.out.size(), missing.size() + 13);
        EXPECT_EQ(r.out.substr(r.out.size() - missing.size() - 13), "\nCan't open " + missing + "\n") << r.out;
    }
    // Without it the same volume is asked for again, until the user stops.
    {
        TempDir out;
        // The answers in turn: start, volume 2, volume 3, which cannot be opened, and then "n"
        // when volume 3 is asked for again. Ending by choice gives exit code 1, where -y gives 6.
        RunResult r = run_program(module, {}, in_dir(out.path, "y\ny\ny\nn\n"));
        EXPECT_NE(r.out.find(std::string(question3) + "Can't open " + missing + "\n" + question3), std::string::npos)
            << r.out;
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_NE(r.out.find("Found     1 error(s)!"), std::string::npos) << r.out;
    }
}

// The mode x gives a stored mode: all of it with root's rights, else less
// the umask.
unsigned given_mode(unsigned mode) {
    mode_t mask = ::umask(022);
    ::umask(mask);
    return geteuid() == 0 ? mode : mode & ~mask;
}

// The part on disk is the whole first part, nothing of it left in a buffer:
// after No (with the mode and time of its POSIX record, as a whole file),
// and after Quit, which ends the run
// through the exit handler, here with BIG.TXT a text entry (its line ends
// converted on the way out).
TEST_F(ObzpackSet, NoWhileAFileIsCarriedKeepsThePartWithItsModeAndTime) {
    TempDir text;
    text.write("src/SMALL.TXT", small);
    text.write("src/BIG.TXT", big);
    set_mtime(text.file("src/BIG.TXT"), big_time);
    RunResult packed = obzpack(text, {"-m", "2", "-v", "16k", "-t", "*.TXT"}, "SETUP.EXE", {"SMALL.TXT", "BIG.TXT"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    // The whole text entry as x writes it.
    TempDir whole;
    RunResult all = run_program(text.file("SETUP.EXE"), {"-y"}, in_dir(whole.path));
    ASSERT_EQ(all.exit_code, 0) << all.out;
    std::string big_written = whole.read("BIG.TXT");
    auto as_written = [&](const std::string& s) {
        if (big_written == big) return s;
        std::string crlf;
        for (char c : s) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return crlf;
    };
    ASSERT_EQ(big_written, as_written(big));
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "Quit, a text entry" : "No");
        const TempDir& set = quit ? text : dir;
        ReadVolume second = read_volume(read_bytes(set.file("SETUP.E01")), 0);
        ASSERT_EQ(second.entries.back().name, "BIG.TXT");
        ASSERT_EQ(second.entries.back().flags & 0x0C, 0x04);
        std::string first_part = big.substr(0, second.entries.back().original);
        TempDir out;
        RunResult r = run_in_pty(set.file("SETUP.EXE"), {}, out.path,
                                 {{"Continue extraction? ", "y\n"},
                                  {"next volume (2)? ", "y\n"},
                                  {"next volume (3)? ", quit ? "q\n" : "n\n"}});
        EXPECT_EQ(r.exit_code, 1) << r.out;
        if (!quit) {
            EXPECT_NE(r.out.find(std::string(question3) + "n\n\a"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Found     1 error(s)!"), std::string::npos) << r.out;
        }
        std::string part = out.read("BIG.TXT");
        std::string expected = quit ? as_written(first_part) : first_part;
        EXPECT_EQ(part.size(), expected.size()) << r.out;
        EXPECT_TRUE(part == expected) << "the part on disk is not the first part";
        if (!quit) {
            EXPECT_EQ(file_mtime(out.file("BIG.TXT")), big_time);
            struct stat st;
            ASSERT_EQ(stat(out.file("BIG.TXT").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, given_mode(big_mode));
        }
    }
}

// ---------------------------------------------------------------------------
// BIG.TXT replaces a file that is also linked elsewhere. Only a whole file
// takes the old one's place, after its last part; a damaged part (bytes of
// a volume changed or cut off), a missing volume, No or Quit at the next
// volume's question, a break or a signal between the volumes leave the old
// file exactly as it was (the same file, content and date) and no
// temporary file behind. With -r a damaged file replaces it, as a damaged
// whole entry does.

enum class Damage { none, first_part_byte, last_part_byte, second_volume_cut, last_volume_missing };
enum class Outcome { kept, replaced, damaged_replacement };

struct SplitReplacementCase {
    const char* label;
    Damage damage;
    std::vector<std::string> args;  // "-y" answers every question
    PtyStep at_third_volume;        // without "-y": at a terminal, what the third question gets
    int exit_code;                  // -1: ended by signal
    int signal;
    const char* message;
    Outcome outcome;
};

const SplitReplacementCase split_replacement_cases[] = {
    {"WholeSetReplaces", Damage::none, {"-y"}, {}, 0, 0, " at position ", Outcome::replaced},
    {"FirstPartBadCrc", Damage::first_part_byte, {"-y"}, {}, 3, 0, "Continued on next volume, CRC error!\n",
     Outcome::kept},
    {"LastPartBadCrc", Damage::last_part_byte, {"-y"}, {}, 3, 0, "CRC error!\n", Outcome::kept},
    {"SecondVolumeCutShort", Damage::second_volume_cut, {"-y"}, {}, 3, 0, "CRC error!\n", Outcome::kept},
    {"LastVolumeMissing", Damage::last_volume_missing, {"-y"}, {}, 6, 0, "\nCan't open ", Outcome::kept},
    {"FirstPartBadCrcUnderRecover", Damage::first_part_byte, {"-y", "-r"}, {}, 3, 0, "CRC error!\n",
     Outcome::damaged_replacement},
    {"NoAtTheQuestion", Damage::none, {}, {"next volume (3)? ", "n\n"}, 1, 0, "Found     1 error(s)!", Outcome::kept},
    {"QuitAtTheQuestion", Damage::none, {}, {"next volume (3)? ", "q\n"}, 1, 0, "next volume (3)? q", Outcome::kept},
    {"BreakAtTheQuestion", Damage::none, {}, {"next volume (3)? ", "", 0, 0, SIGINT}, 2, 0, "Break signaled!",
     Outcome::kept},
    {"TerminatedAtTheQuestion", Damage::none, {}, {"next volume (3)? ", "", 0, 0, SIGTERM}, -1, SIGTERM,
     "Break signaled!", Outcome::kept},
};

void PrintTo(const SplitReplacementCase& c, std::ostream* os) { *os << c.label; }

// The set is packed without its volume check, which would refuse a damaged
// volume before any of it is written: here the parts themselves are found
// damaged, as in an archive that records no check.
class SplitReplacement : public ObzpackSet, public ::testing::WithParamInterface<SplitReplacementCase> {
protected:
    void SetUp() override {
        volume_check = false;
        ObzpackSet::SetUp();
    }
    // Where the data of the entry at index of a volume file lies in it.
    size_t data_offset(const std::string& volume_file, bool last_entry) {
        Bytes file = read_bytes(dir.file(volume_file));
        ReadVolume v = read_volume(file, 0);
        const Bytes& data = last_entry ? v.entries.back().data : v.entries.front().data;
        auto at = std::search(file.begin(), file.end(), data.begin(), data.end());
        EXPECT_NE(at, file.end());
        return static_cast<size_t>(at - file.begin());
    }
    void flip_byte(const std::string& volume_file, size_t at) {
        std::string bytes = dir.read(volume_file);
        bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
        dir.write(volume_file, bytes);
    }
};

TEST_P(SplitReplacement, ReplacesTheOldFileOnlyWhenWhole) {
    const SplitReplacementCase& c = GetParam();
    switch (c.damage) {
    case Damage::none:
        break;
    case Damage::first_part_byte:
        flip_byte("SETUP.E01", data_offset("SETUP.E01", true) + 100);
        break;
    case Damage::last_part_byte:
        flip_byte("SETUP.E02", data_offset("SETUP.E02", false) + 100);
        break;
    case Damage::second_volume_cut: {
        size_t cut = data_offset("SETUP.E01", true) + 200;
        ASSERT_EQ(::truncate(dir.file("SETUP.E01").c_str(), static_cast<off_t>(cut)), 0);
        break;
    }
    case Damage::last_volume_missing:
        ASSERT_EQ(::unlink(dir.file("SETUP.E02").c_str()), 0);
        break;
    }
    TempDir out;
    const std::string old = "the old file\n";
    out.write("BIG.TXT", old);
    const time_t old_time = local_time(1999, 9, 9, 9, 9, 9);
    set_mtime(out.file("BIG.TXT"), old_time);
    ASSERT_EQ(link(out.file("BIG.TXT").c_str(), dir.file("elsewhere").c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat(out.file("BIG.TXT").c_str(), &before), 0);

    RunResult r;
    if (c.args.empty()) {
        std::vector<PtyStep> steps(3);
        steps[0].wait_for = "Continue extraction? ";
        steps[1].wait_for = "next volume (2)? ";
        steps[2].wait_for = "Overwrite? ";
        for (PtyStep& step : steps) step.send = "y\n";
        steps.push_back(c.at_third_volume);
        r = run_in_pty(module, {}, out.path, steps);
    } else {
        r = run_program(module, c.args, in_dir(out.path));
    }
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    EXPECT_EQ(r.signal, c.signal) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;

    EXPECT_EQ(dir.read("elsewhere"), old);
    struct stat after;
    ASSERT_EQ(stat(out.file("BIG.TXT").c_str(), &after), 0);
    switch (c.outcome) {
    case Outcome::kept:
        EXPECT_EQ(out.read("BIG.TXT"), old);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtime, old_time);
        break;
    case Outcome::replaced:
        EXPECT_EQ(out.read("BIG.TXT"), big);
        EXPECT_EQ(after.st_mtime, big_time);
        break;
    case Outcome::damaged_replacement:
        EXPECT_NE(out.read("BIG.TXT"), big);
        EXPECT_NE(out.read("BIG.TXT"), old);
        break;
    }
    if (c.outcome != Outcome::kept) {
        EXPECT_NE(after.st_ino, before.st_ino);
    }
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(out.path)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"BIG.TXT", "SMALL.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitReplacement, ::testing::ValuesIn(split_replacement_cases),
                         [](const ::testing::TestParamInfo<SplitReplacementCase>& info) { return info.param.label; });

// With the volume check the set records, a damaged second volume is refused
// before anything of it is written: the old file stays, no temporary is
// left, and the run ends with the check's own code.
TEST_F(ObzpackSet, DamagedVolumeIsRefusedBeforeItsPartIsWritten) {
    std::string bytes = dir.read("SETUP.E01");
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
    dir.write("SETUP.E01", bytes);
    TempDir out;
    out.write("BIG.TXT", "the old file\n");
    RunResult r = run_program(module, {"-y"}, in_dir(out.path));
    EXPECT_EQ(r.exit_code, 10) << r.out;
    EXPECT_NE(r.out.find("SETUP.E01 is damaged: it differs from the archive that was packed"), std::string::npos)
        << r.out;
    EXPECT_EQ(out.read("BIG.TXT"), "the old file\n");
    // Nothing but the old file and what the first volume held.
    for (const auto& e : std::filesystem::directory_iterator(out.path)) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "BIG.TXT" || name == "SMALL.TXT") << name;
    }
}

using Volume = std::vector<std::pair<HeaderFields, Bytes>>;
// ---------------------------------------------------------------------------
// Sets built part by part: SETUP.EXE (the module and volume 1), SETUP.E01...

const uint32_t part_date = dos_time(2003, 4, 5, 6, 7, 8);

// The parts of a file cut at the given offsets, one part per volume.
std::vector<std::pair<HeaderFields, Bytes>> split_file(const std::string& name, const std::string& data,
                                                       const std::vector<size_t>& cuts) {
    // Makes one part more than there are cuts. The cuts must rise and lie within the data. For
    // 3000 bytes cut at 1000 and 2200 the parts hold 1000, 1200 and 800 bytes, start at 0, 1000
    // and 2200, and carry the flags 0x04, 0x0C and 0x08.
    std::vector<std::pair<HeaderFields, Bytes>> parts;
    size_t start = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        size_t end = i < cuts.size() ? cuts[i] : data.size();
        Bytes slice(data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(end));
        // The header is made from the slice and not from the whole data, since each part is
        // checked on its own.
        HeaderFields f = stored_entry(name, slice);
        f.date_time = part_date;
        if (i < cuts.size()) f.flags |= 0x04;
        if (i > 0) {
            f.flags |= 0x08;
            f.ext_position = static_cast<int32_t>(start);
        }
        parts.emplace_back(f, slice);
        start = end;
    }
    return parts;
}

std::pair<HeaderFields, Bytes> whole_file(const std::string& name, const std::string& data) {
    Bytes b = to_bytes(data);
    return {stored_entry(name, b), b};
}

// The position in the list is the volume's number: index 0 goes behind the module in SETUP.EXE and
// index 1 becomes SETUP.E01. An empty Volume gives a valid archive without entries. The path of
// the module is returned, ready to be run.
std::string write_set(const TempDir& dir, const std::vector<Volume>& volumes) {
    std::string module = dir.file("SETUP.EXE");
    for (size_t n = 0; n < volumes.size(); ++n) {
        HeaderFields main = main_header("SETUP.EXE");
        // All volumes but the last say that another follows. Written as n + 1 on the left, the
        // comparison involves no subtraction from an unsigned size.
        if (n + 1 < volumes.size()) main.flags |= 0x04;
        Bytes archive = make_archive(main, volumes[n]);
        if (n == 0) {
            write_sfx(module, archive);
        } else {
            dir.write(volume_file_name("SETUP.EXE", static_cast<int>(n)),
                      std::string(archive.begin(), archive.end()));
        }
    }
    return module;
}

const std::string carried = random_bytes(3000, 8);

TEST(BuiltSet, FileCarriedThroughThreeVolumes) {
    TempDir dir;
    auto parts = split_file("BIG.BIN", carried, {1000, 2200});
    // The middle volume holds nothing but a part that both continues and is continued. The last
    // one adds LAST.TXT behind the final part, to show that the module returns to ordinary files
    // once the carried one is complete.
    std::string module = write_set(dir, {{whole_file("FIRST.TXT", "first\n"), parts[0]},
                                         {parts[1]},
                                         {parts[2], whole_file("LAST.TXT", "last\n")}});
    TempDir out;
    RunResult r = run_program(module, {"-y"}, in_dir(out.path));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(out.read("BIG.BIN"), carried);
    EXPECT_EQ(out.read("FIRST.TXT"), "first\n");
    EXPECT_EQ(out.read("LAST.TXT"), "last\n");
    // The positions shown are the two cuts, which are also the lengths the file on disk has
    // reached when a part is appended.
    EXPECT_NE(r.out.find(" at position 1000  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" at position 2200  "), std::string::npos) << r.out;
    EXPECT_EQ(file_mtime(out.file("BIG.BIN")), local_time(2003, 4, 5, 6, 7, 8));
}

TEST(BuiltSet, ContinuationOfAnotherFileEndsTheRun) {
    TempDir dir;
    auto a = split_file("A.BIN", carried, {1000});
    auto b = split_file("B.BIN", carried, {1000});
    // b[1] has the same content, flags and position as the expected a[1]. Only the name differs,
    // so the refusal must come from comparing names.
    std::string module = write_set(dir, {{a[0]}, {b[1]}});
    TempDir out;
    RunResult r = run_program(module, {"-y"}, in_dir(out.path));
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_NE(r.out.find("\nInvalid multiple volume file sequence\n"), std::string::npos) << r.out;
    EXPECT_FALSE(out.exists("B.BIN"));
}

TEST(BuiltSet, StartVolumeTwoOfFour) {
    TempDir dir;
    auto parts = split_file("BIG.BIN", carried, {1000, 2200});
    std::string module = write_set(dir, {{whole_file("FIRST.TXT", "first\n")},
                                         {parts[0]},
                                         {parts[1]},
                                         {parts[2], whole_file("LAST.TXT", "last\n")}});
    // The part of BIG.BIN from the skipped volume SETUP.E01 is on disk.
    TempDir out;
    // The next part read is the one at position 1000, so the file on disk must have exactly that
    // length for the parts to join without a gap.
    out.write("BIG.BIN", carried.substr(0, 1000));
    RunResult r = run_program(module, {"-#2", "-za"}, in_dir(out.path, "y\ny\ny\n"));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_FALSE(out.exists("FIRST.TXT")) << r.out;
    EXPECT_EQ(r.out.find("process next volume (2)"), std::string::npos) << r.out;
    // The questions count from 1, the file names from 0: SETUP.E02 is asked for as volume 3. Since
    // -#2 starts at SETUP.E01, there is no question for volume 2.
    size_t q3 = r.out.find("\aOK to process next volume (3)? ");
    EXPECT_NE(q3, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\aOK to process next volume (4)? ", q3), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" at position 1000  "), std::string::npos) << r.out;
    EXPECT_EQ(out.read("BIG.BIN"), carried);
    EXPECT_EQ(out.read("LAST.TXT"), "last\n");
}

TEST(BuiltSet, VolumeWithoutArchiveAsksForTheNextOne) {
    TempDir dir;
    std::string module = write_set(dir, {{whole_file("FIRST.TXT", "first\n")}, {}, {whole_file("LAST.TXT", "last\n")}});
    // Replaces the empty volume that write_set has just written. The empty place in the list was
    // needed so that LAST.TXT lands in SETUP.E02 and the first volume says that another follows.
    dir.write("SETUP.E01", "this is no archive");
    TempDir out;
    RunResult r = run_program(module, {}, in_dir(out.path, "y\ny\ny\n"));
    // A volume that opens but holds no archive is passed over, and the question goes on to volume
    // 3. A volume that cannot be opened is asked for again instead.
    EXPECT_NE(r.out.find("(2)? " + dir.file("SETUP.E01") + " is not an OBZ archive\n\aOK to process next volume (3)? "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(out.read("LAST.TXT"), "last\n");
    EXPECT_NE(r.out.find("Found     1 error(s)!"), std::string::npos) << r.out;
    // The last volume is extracted, yet the exit code still reports the file that was no archive.
    EXPECT_EQ(r.exit_code, 9) << r.out;
}

// ---------------------------------------------------------------------------
// A split file whose next part never comes: the volume that follows belongs
// to another set, or the set ends first. The part on disk stays (dated, so
// that a later run can append to it), and the run reports the file.

struct MissingPartCase {
    // One way for a continuation to be missing. part_on_disk is true where the command extracts;
    // testing writes no file, so there is nothing on disk to compare.
    const char* label;
    const char* command;
    bool next_volume_has_entries;  // another set's volume, or an empty one
    bool part_on_disk;
};

const MissingPartCase missing_part_cases[] = {
    {"ExtractThenAnotherSetsVolume", "-x", true, true},
    {"ExtractThenTheSetEnds", "-x", false, true},
    {"TestThenAnotherSetsVolume", "-t", true, false},
};

void PrintTo(const MissingPartCase& c, std::ostream* os) { *os << c.label; }

class MissingPart : public ::testing::TestWithParam<MissingPartCase> {};

TEST_P(MissingPart, CountsAnErrorAndNamesTheFile) {
    const MissingPartCase& c = GetParam();
    TempDir dir;
    auto parts = split_file("BIG.BIN", carried, {1000});
    Volume other;
    // Otherwise the second volume stays empty: a valid last volume without entries, so that the
    // set ends while BIG.BIN is still waiting for its second part.
    if (c.next_volume_has_entries) other = {whole_file("OTHER.TXT", "another set\n")};
    std::string module = write_set(dir, {{whole_file("FIRST.TXT", "first\n"), parts[0]}, other});
    TempDir out;
    RunResult r = run_program(module, {c.command, "-y"}, in_dir(out.path));
    EXPECT_NE(r.out.find("BIG.BIN is incomplete: its continuation is missing\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Found     1 error(s)!"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 2) << r.out;
    if (c.part_on_disk) {
        EXPECT_EQ(out.read("BIG.BIN"), carried.substr(0, 1000));
        EXPECT_EQ(file_mtime(out.file("BIG.BIN")), local_time(2003, 4, 5, 6, 7, 8));
    }
    // The missing part does not stop the run: the foreign volume's own file is still extracted,
    // after the error was counted.
    if (c.next_volume_has_entries && c.part_on_disk) {
        EXPECT_EQ(out.read("OTHER.TXT"), "another set\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingPart, ::testing::ValuesIn(missing_part_cases),
                         [](const ::testing::TestParamInfo<MissingPartCase>& info) { return info.param.label; });

// The right continuation in t is no error.
TEST(BuiltSet, TestingASplitFileThroughItsVolumes) {
    TempDir dir;
    auto parts = split_file("BIG.BIN", carried, {1000, 2200});
    std::string module = write_set(dir, {{parts[0]}, {parts[1]}, {parts[2]}});
    RunResult r = run_program(module, {"-t", "-y"}, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The exit code alone would not show a false report in the text, so the absence of the message
    // is checked too.
    EXPECT_EQ(r.out.find("incomplete"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------------------
// No entry is written over a volume file of the set being read: not the
// next volume before it is read (named in the module's folder, or reached
// through a hard link elsewhere), not one yet to come, not the module.

struct PlantedCase {
    const char* label;
    const char* entry;
    bool in_module_folder;  // else in a folder of its own, LINK.BIN a hard link to SETUP.E01
    bool refused = true;    // else a name that only looks like one, extracted
};

const PlantedCase planted_cases[] = {
    {"NextVolume", "SETUP.E01", true},
    {"VolumeYetToCome", "SETUP.E07", true},
    {"TheModuleItself", "SETUP.EXE", true},
    {"HardLinkToTheNextVolume", "LINK.BIN", false},
    // The volume names are compared without case, as a case-blind file
    // system would take them.
    {"VolumeNameInOtherCase", "setup.e01", true},
    // Both of the last two characters must be digits.
    {"OneDigitIsNoVolumeName", "SETUP.E0X", true, false},
    {"OtherDigitIsNoVolumeName", "SETUP.EX1", true, false},
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.label; }

class PlantedVolume : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedVolume, IsRefusedAndCounted) {
    const PlantedCase& c = GetParam();
    TempDir dir;
    std::string module = write_set(dir, {{whole_file(c.entry, "planted\n"), whole_file("FIRST.TXT", "first\n")},
                                         {whole_file("LAST.TXT", "last\n")}});
    std::string volume2 = dir.read("SETUP.E01");
    std::string module_bytes = dir.read("SETUP.EXE");
    std::string out = dir.path;
    if (!c.in_module_folder) {
        out = dir.file("out");
        ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
        ASSERT_EQ(::link(dir.file("SETUP.E01").c_str(), (out + "/LINK.BIN").c_str()), 0);
    }
    RunResult r = run_program(module, {"-y"}, in_dir(out));
    std::string shown = std::string(c.entry) + std::string(13 - std::strlen(c.entry), ' ');
    if (!c.refused) {
        EXPECT_EQ(r.out.find("is a volume of this archive"), std::string::npos) << r.out;
        EXPECT_EQ(dir.read(c.entry), "planted\n") << r.out;
        EXPECT_EQ(read_bytes(out + "/LAST.TXT"), to_bytes("last\n")) << r.out;
        EXPECT_EQ(r.exit_code, 0) << r.out;
        return;
    }
    EXPECT_NE(r.out.find(shown + " is a volume of this archive, Skipped " + c.entry + "\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(dir.read("SETUP.E01"), volume2);
    EXPECT_EQ(dir.read("SETUP.EXE"), module_bytes);
    EXPECT_FALSE(dir.exists("SETUP.E07"));
    EXPECT_EQ(read_bytes(out + "/LAST.TXT"), to_bytes("last\n")) << r.out;
    EXPECT_NE(r.out.find("Found     1 error(s)!"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 2) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedVolume, ::testing::ValuesIn(planted_cases),
                         [](const ::testing::TestParamInfo<PlantedCase>& info) { return info.param.label; });

// A name in another folder that only looks like a volume is an ordinary file.
TEST(BuiltSet, VolumeNameInAnotherFolderIsExtracted) {
    TempDir dir;
    // The empty second volume makes the set really own a SETUP.E01, in the module's folder. The
    // entry of that name goes to another folder and must not be mistaken for it.
    std::string module = write_set(dir, {{whole_file("SETUP.E01", "not a volume here\n")}, {}});
    TempDir out;
    RunResult r = run_program(module, {"-y"}, in_dir(out.path));
    EXPECT_EQ(out.read("SETUP.E01"), "not a volume here\n") << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
}

// ---------------------------------------------------------------------------
// Every run ends: a missing volume that redirected input keeps saying yes
// to, and a next volume that leads back to a volume already read.

TEST(BuiltSet, YesPipedIntoAMissingVolumeEnds) {
    TempDir dir;
    std::string module = write_set(dir, {{whole_file("FIRST.TXT", "first\n")}, {whole_file("LAST.TXT", "last\n")}});
    ASSERT_EQ(::unlink(dir.file("SETUP.E01").c_str()), 0);
    std::string missing = dir.file("SETUP.E01");
    RunOptions options = in_dir(dir.path);
    // A run that kept asking would never end by itself; the time limit turns that into a failed
    // test.
    options.timeout_seconds = 20;
    RunResult r = run_with_yes(module, {"-t"}, options);
    EXPECT_EQ(r.exit_code, 6) << r.out.substr(0, 2000);
    ASSERT_GT(r.out.size(), missing.size() + 13);
    EXPECT_EQ(r.out.substr(r.out.size() - missing.size() - 13), "\nCan't open " + missing + "\n");
    // The size of the output stands in for the number of questions: asked without end, the
    // question would soon fill more than 4000 bytes.
    EXPECT_LE(r.out.size(), 4000u) << "the question was asked only a few times";
}

// A user at a terminal is asked as often as the volume is missing.
TEST(BuiltSet, AtATerminalTheMissingVolumeIsAskedForAgain) {
    TempDir dir;
    std::string module = write_set(dir, {{whole_file("FIRST.TXT", "first\n")}, {whole_file("LAST.TXT", "last\n")}});
    ASSERT_EQ(::unlink(dir.file("SETUP.E01").c_str()), 0);
    std::vector<PtyStep> steps;
    // Five times yes to a volume that stays missing, then no, which makes six questions. Piped
    // input is cut off with exit code 6, but here the run goes on until the answer no and ends
    // with 1.
    for (int i = 0; i < 5; ++i) steps.push_back({"next volume (2)? ", "y\n"});
    steps.push_back({"next volume (2)? ", "n\n"});
    RunResult r = run_in_pty(module, {"-t"}, dir.path, steps);
    EXPECT_EQ(count_of(r.out, "next volume (2)? "), 6u) << r.out;
    EXPECT_EQ(r.exit_code, 1) << r.out;
}

struct CircleCase {
    const char* label;
    const char* module_name;
    bool link_next_to_first;  // SETUP.E01 a symbolic link to the module
};

const CircleCase circle_cases[] = {
    // "-1" reads as the number -1, so the next volume has the same name.
    {"NameLeadsToItself", "setup-1", false},
    {"NextVolumeLinksToTheFirst", "SETUP.EXE", true},
};

void PrintTo(const CircleCase& c, std::ostream* os) { *os << c.label; }

class VolumeCircle : public ::testing::TestWithParam<CircleCase> {};

TEST_P(VolumeCircle, IsRefused) {
    const CircleCase& c = GetParam();
    TempDir dir;
    HeaderFields main = main_header(c.module_name);
    // The flag is set by hand on a single archive. No second volume is written, so whatever the
    // module finds as the next one leads back to this file.
    main.flags |= 0x04;  // "continues"
    std::string module = write_sfx(dir.file(c.module_name), make_archive(main, {whole_file("A.TXT", "a\n")}));
    if (c.link_next_to_first) {
        // The name of the next volume is different and valid, but it opens the module again.
        // Comparing names alone would not notice the circle.
        ASSERT_EQ(::symlink(module.c_str(), dir.file("SETUP.E01").c_str()), 0);
    }
    // The circle must be noticed by the module itself: neither a preset yes nor an endless stream
    // of them may keep it going round.
    for (bool redirected : {false, true}) {
        SCOPED_TRACE(redirected ? "yes piped in" : "-y");
        TempDir out;
        RunOptions options = in_dir(out.path);
        options.timeout_seconds = 20;
        RunResult r = redirected ? run_with_yes(module, {"-t"}, options)
                                 : run_program(module, {"-t", "-y"}, options);
        EXPECT_NE(r.out.find("\nInvalid multiple volume file sequence\n"), std::string::npos)
            << r.out.substr(0, 2000);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_LE(r.out.size(), 4000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VolumeCircle, ::testing::ValuesIn(circle_cases),
                         [](const ::testing::TestParamInfo<CircleCase>& info) { return info.param.label; });

TEST(BuiltSet, SingleVolumeHasNoQuestionAndNoBell) {
    TempDir dir;
    std::string module = write_set(dir, {{whole_file("ONLY.TXT", "only\n")}});
    TempDir out;
    RunResult r = run_program(module, {"-y"}, in_dir(out.path));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // With one volume the main header lacks the flag 0x04, so not even the bell that ends a set
    // may sound.
    EXPECT_EQ(r.out.find('\a'), std::string::npos) << r.out;
    EXPECT_EQ(out.read("ONLY.TXT"), "only\n");
}

}  // namespace
