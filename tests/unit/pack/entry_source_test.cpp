// Reading an entry's data in pieces: text entries lose the CR of CR LF
// (also where a CR ends one read of the file and its LF begins the next)
// and end at a Ctrl-Z; reading again from a reported position gives the
// same bytes as reading on.
#include <gtest/gtest.h>

#include <string>

#include "format/format.h"
#include "pack/entry_source.h"
#include "support/harness.h"

namespace {

std::string expected_text(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == 0x1A) break;
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        out += raw[i];
    }
    return out;
}

// Reads everything in pieces of the given size; at the middle read,
// remembers where it stood and what came after, to check restart.
std::string read_all(EntrySource& source, size_t piece, uint64_t* mark, size_t* mark_at) {
    std::string out, error;
    std::vector<uint8_t> buffer(piece);
    for (int reads = 0;; ++reads) {
        if (reads == 3) {
            *mark = source.raw_position();
            *mark_at = out.size();
        }
        int64_t n = source.read(buffer.data(), piece, &error);
        EXPECT_GE(n, 0) << error;
        if (n <= 0) break;
        out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    }
    return out;
}

TEST(EntrySource, TextConversionAcrossReadsAndRestart) {
    TempDir dir;
    // CR LF pairs around the 256 KiB read size of the source, a lone CR,
    // a CR at the very end, and the same with a Ctrl-Z in the middle.
    std::string raw(262143, 'a');
    raw += "\r\n";
    raw += std::string(1000, 'b') + "\r\r\nlone\rcr\n" + std::string(300000, 'c') + "\r";
    std::string with_eof = raw.substr(0, 270000) + '\x1A' + "after the end";
    struct Case {
        const char* title;
        std::string raw;
        uint8_t type;
    } cases[] = {
        {"text", raw, type_text},
        {"text ending at Ctrl-Z", with_eof, type_text},
        {"binary", raw, type_binary},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t{1} << 20, size_t{4099}}) {
            SCOPED_TRACE(std::string(c.title) + ", pieces of " + std::to_string(piece));
            dir.write("data", c.raw);
            PackEntry entry;
            entry.source = dir.file("data");
            entry.fields.file_type = c.type;
            entry.size = c.raw.size();
            EntrySource source;
            std::string error;
            ASSERT_TRUE(source.open(entry, false, &error)) << error;
            uint64_t mark = 0;
            size_t mark_at = 0;
            std::string got = read_all(source, piece, &mark, &mark_at);
            std::string want = c.type == type_text ? expected_text(c.raw) : c.raw;
            EXPECT_TRUE(got == want) << got.size() << " bytes, not " << want.size();
            source.restart(mark);
            uint64_t unused_mark;
            size_t unused_at;
            EXPECT_TRUE(read_all(source, piece, &unused_mark, &unused_at) == want.substr(mark_at)) << mark;
            EXPECT_FALSE(source.changed());
        }
    }
}

// A file is read at the size the walk saw: what it grew by since is not
// read, what it lost ends the data sooner, and either way it says so.
TEST(EntrySource, ReadsTheSizeTheWalkSawAndTellsOfAChange) {
    TempDir dir;
    const std::string seen(300000, 's');
    struct Case {
        const char* title;
        std::string now;
        std::string read;
        bool changed;
    } cases[] = {
        {"as seen", seen, seen, false},
        {"grown", seen + std::string(700000, 'g'), seen, true},
        {"shrunk", seen.substr(0, 1000), seen.substr(0, 1000), true},
        {"emptied", "", "", true},
    };
    for (const Case& c : cases) {
        for (uint8_t type : {type_binary, type_text}) {
            SCOPED_TRACE(std::string(c.title) + (type == type_text ? ", text" : ", binary"));
            dir.write("data", c.now);
            PackEntry entry;
            entry.source = dir.file("data");
            entry.fields.file_type = type;
            entry.size = seen.size();
            EntrySource source;
            std::string error;
            ASSERT_TRUE(source.open(entry, false, &error)) << error;
            uint64_t mark = 0;
            size_t mark_at = 0;
            EXPECT_TRUE(read_all(source, 65536, &mark, &mark_at) == c.read);
            EXPECT_EQ(source.changed(), c.changed);
        }
    }
}

TEST(EntrySource, RefusesWhatIsNoLongerAPlainFile) {
    TempDir dir;
    dir.write("sub/file", "x");
    PackEntry entry;
    entry.source = dir.file("sub");
    EntrySource source;
    std::string error;
    EXPECT_FALSE(source.open(entry, false, &error));
    EXPECT_EQ(error, "skipping '" + dir.file("sub") + "': no longer a regular file");
    PackEntry missing;
    missing.source = dir.file("gone");
    EntrySource none;
    EXPECT_FALSE(none.open(missing, false, &error));
    EXPECT_EQ(error, "cannot open '" + dir.file("gone") + "': No such file or directory");
}

}  // namespace
