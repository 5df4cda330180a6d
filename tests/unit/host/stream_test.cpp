// The buffered stream read straight through and with seeks between reads:
// whatever its buffer and read-ahead sizes, it gives the file's bytes at
// the positions it reports. Text written turns each LF into CR LF, by the
// vector copy and by the portable loop alike.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "host/stream.h"

namespace {

struct Sizes {
    size_t buffer;
    size_t read_ahead;
};

TEST(Stream, ReadsTheFileWhateverItsBufferAndReadAhead) {
    std::vector<unsigned char> file(300000);
    std::mt19937 rng(13);
    for (auto& b : file) b = static_cast<unsigned char>(rng());
    const Sizes sizes[] = {{8192, 0}, {8192, 65536}, {512, 65536}, {1, 4096}, {0, 65536}, {65536, 8192}};
    for (const Sizes& size : sizes) {
        SCOPED_TRACE(testing::Message() << "buffer " << size.buffer << " read-ahead " << size.read_ahead);
        int fd = memfd_create("stream", 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
        lseek(fd, 0, SEEK_SET);
        Stream* s = stream_attach(fd, true, false, false, false);
        stream_set_buffer(s, size.buffer);
        stream_set_read_ahead(s, size.read_ahead);
        std::mt19937 steps(7);
        int64_t at = 0;
        for (int step = 0; step < 2000; ++step) {
            unsigned kind = steps() % 8;
            if (kind <= 2) {  // a run of single bytes
                for (unsigned k = steps() % 40; k > 0; --k) {
                    int c = stream_getc(s);
                    ASSERT_EQ(c, at < static_cast<int64_t>(file.size()) ? file[static_cast<size_t>(at)] : -1) << at;
                    if (c >= 0) ++at;
                }
            } else if (kind <= 4) {  // a block, now and then longer than any buffer
                // (byte by byte where the stream is all but unbuffered)
                size_t longest = size.buffer >= 512 ? 90000 : 3000;
                size_t want = kind == 3 ? steps() % 300 : steps() % longest;
                std::vector<unsigned char> got(want);
                size_t n = stream_read(s, got.data(), want);
                size_t left = file.size() - static_cast<size_t>(at);
                ASSERT_EQ(n, std::min(want, left));
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(n), file.begin() + at));
                at += static_cast<int64_t>(n);
            } else if (kind == 5) {  // what the buffer holds, partly taken
                const unsigned char* data = nullptr;
                size_t n = stream_peek(s, &data);
                if (n > 0) {
                    ASSERT_EQ(data[0], file[static_cast<size_t>(at)]);
                    size_t take = steps() % (n + 1);
                    ASSERT_TRUE(std::equal(data, data + take, file.begin() + at));
                    stream_consume(s, take);
                    at += static_cast<int64_t>(take);
                }
            } else if (kind == 6) {  // a short move either way
                int64_t to = std::clamp<int64_t>(at + static_cast<int64_t>(steps() % 20000) - 10000, 0,
                                                 static_cast<int64_t>(file.size()));
                ASSERT_EQ(stream_seek(s, to - at, SEEK_CUR), 0);
                at = to;
            } else {  // anywhere
                at = static_cast<int64_t>(steps() % file.size());
                ASSERT_EQ(stream_seek(s, at, SEEK_SET), 0);
            }
            ASSERT_EQ(stream_tell(s), at);
        }
        stream_close(s);
    }
}

// Text of lines of every length (none, runs of LFs, long ones), written in
// pieces of every size through buffers of several sizes: the file holds it
// with CR LF for every LF, whether the vector copy takes the long stretches
// or the portable loop does all. A CR LF that meets the buffer's end is split.
TEST(Stream, TextWritesTurnEveryLineFeedIntoCrLf) {
    std::mt19937 rng(29);
    std::vector<unsigned char> text;
    while (text.size() < 200000) {
        unsigned line = rng() % 8 == 0 ? rng() % 300 : rng() % 20;
        for (unsigned k = 0; k < line; ++k) text.push_back(static_cast<unsigned char>(rng() % 2 ? 'a' + rng() % 26 : rng()));
        text.push_back('\n');
    }
    std::vector<unsigned char> expected;
    for (unsigned char c : text) {
        if (c == '\n') expected.push_back('\r');
        expected.push_back(c);
    }
    for (bool vector : {true, false}) {
        for (size_t buffer : {size_t{65536}, size_t{4099}, size_t{33}, size_t{1}}) {
            SCOPED_TRACE(testing::Message() << (vector ? "vector" : "portable") << ", buffer " << buffer);
            stream_vector_line_ends = vector;
            int fd = memfd_create("text", 0);
            ASSERT_GE(fd, 0);
            Stream* s = stream_attach(dup(fd), false, true, true, false, 0);
            stream_set_buffer(s, buffer);
            std::mt19937 pieces(5);
            for (size_t at = 0; at < text.size();) {
                size_t n = std::min(text.size() - at, size_t{pieces() % 3 == 0 ? pieces() % 20000 : pieces() % 70});
                ASSERT_EQ(stream_write(s, text.data() + at, n), n);
                at += n;
            }
            ASSERT_EQ(stream_close(s), 0);
            std::vector<unsigned char> file(expected.size() + 1);
            ASSERT_EQ(pread(fd, file.data(), file.size(), 0), static_cast<ssize_t>(expected.size()));
            file.pop_back();
            close(fd);
            EXPECT_TRUE(file == expected);
        }
    }
    stream_vector_line_ends = true;
}

}  // namespace
