// The encoder: optimal length-limited codes, the code-length forms it
// writes, the window limit of its matches, and its output size against
// zlib at level 9.
#include <gtest/gtest.h>
#if DOZADAV_HAVE_ZLIB
#include <zlib.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <queue>
#include <random>

#include "pack/encoder.h"
#include "pack/encoder_internal.h"
#include "support/harness.h"
#include "unit/pack/encoder_samples.h"

namespace {

// The cost of an unlimited Huffman code: the sum of all merge weights.
uint64_t huffman_cost(const std::vector<uint32_t>& freq) {
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> q;
    for (uint32_t f : freq)
        if (f) q.push(f);
    uint64_t cost = 0;
    while (q.size() > 1) {
        uint64_t a = q.top();
        q.pop();
        uint64_t b = q.top();
        q.pop();
        cost += a + b;
        q.push(a + b);
    }
    return cost;
}

// The optimal parser's least sum over a range of lengths: the vector form
// (SSE2 or NEON) and the portable one give the least sum and the first
// length that reaches it, on ranges from one length to all, ties included.
TEST(LeastLength, VectorAndPortableFormsAgreeWithTheDefinition) {
    std::mt19937 rng(17);
    std::vector<uint32_t> cost(300), length(300);
    for (uint32_t spread : {4u, 1u << 20}) {  // few values (ties) and many
        for (int round = 0; round < 200; ++round) {
            for (auto& c : cost) c = rng() % spread * 16;
            for (auto& l : length) l = rng() % spread;
            unsigned lo = 3 + rng() % 40;
            unsigned hi = lo + (round < 60 ? static_cast<unsigned>(round) : rng() % (258 - lo));
            uint32_t least = UINT32_MAX;
            unsigned first = 0;
            for (unsigned l = lo; l <= hi; ++l)
                if (cost[l] + length[l] < least) least = cost[l] + length[l], first = l;
            for (bool vector : {true, false}) {
                unsigned at = 0;
                EXPECT_EQ(least_length_of(cost.data(), length.data(), lo, hi, &at, vector), least)
                    << (vector ? "vector" : "portable") << " " << lo << ".." << hi;
                EXPECT_EQ(at, first) << (vector ? "vector" : "portable") << " " << lo << ".." << hi;
            }
        }
    }
}

TEST(CodeLengths, CompleteOptimalAndWithinTheLimit) {
    std::mt19937 rng(2);
    struct Case {
        const char* what;
        std::vector<uint32_t> freq;
        int limit;
        bool limit_binds;
    };
    std::vector<Case> cases;
    cases.push_back({"two symbols", {5, 0, 9}, 16, false});
    cases.push_back({"uniform 510", std::vector<uint32_t>(510, 7), 16, false});
    std::vector<uint32_t> random(510);
    for (auto& f : random) f = rng() % 3 ? rng() % 1000 : 0;
    cases.push_back({"random 510", random, 16, false});
    // Fibonacci weights make the unlimited code 25 levels deep.
    std::vector<uint32_t> fib(26);
    fib[0] = fib[1] = 1;
    for (size_t i = 2; i < fib.size(); ++i) fib[i] = fib[i - 1] + fib[i - 2];
    cases.push_back({"fibonacci, limit 16", fib, 16, true});
    cases.push_back({"fibonacci, limit 7", std::vector<uint32_t>(fib.begin(), fib.begin() + 19), 7, true});
    for (const Case& c : cases) {
        std::vector<uint8_t> len(c.freq.size());
        limited_code_lengths(c.freq.data(), static_cast<int>(c.freq.size()), c.limit, len.data());
        uint64_t kraft = 0, cost = 0;
        int longest = 0;
        for (size_t i = 0; i < c.freq.size(); ++i) {
            EXPECT_EQ(len[i] == 0, c.freq[i] == 0) << c.what << " symbol " << i;
            if (len[i]) kraft += 1ull << (32 - len[i]);
            cost += static_cast<uint64_t>(c.freq[i]) * len[i];
            longest = std::max<int>(longest, len[i]);
        }
        EXPECT_EQ(kraft, 1ull << 32) << c.what;  // a complete prefix code
        EXPECT_LE(longest, c.limit) << c.what;
        if (c.limit_binds) {
            EXPECT_GT(cost, huffman_cost(c.freq)) << c.what;
        } else {
            EXPECT_EQ(cost, huffman_cost(c.freq)) << c.what;
        }
    }
    // A looser limit never costs more.
    std::vector<uint8_t> l16(fib.size()), l17(fib.size());
    limited_code_lengths(fib.data(), static_cast<int>(fib.size()), 16, l16.data());
    limited_code_lengths(fib.data(), static_cast<int>(fib.size()), 17, l17.data());
    uint64_t c16 = 0, c17 = 0;
    for (size_t i = 0; i < fib.size(); ++i) {
        c16 += static_cast<uint64_t>(fib[i]) * l16[i];
        c17 += static_cast<uint64_t>(fib[i]) * l17[i];
    }
    EXPECT_GE(c16, c17);
}

// Reads the block headers of an encoded stream and notes which forms of the
// code lengths they use.
struct Forms {
    int blocks = 0;
    int single_symbol = 0;    // n = 0 forms, any alphabet
    int long_lengths = 0;     // 3-bit lengths of 7 and more (with their 1 bits)
    int zero_runs = 0;        // code-length symbols 1 and 2
    int special_zeros = 0;    // the 2-bit run after the third code-length length
    int longest = 0;          // the longest literal/length code
};

struct Reader {
    const Bytes& b;
    size_t bit = 0;
    unsigned get(int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i, ++bit)
            v = (v << 1) | (bit / 8 < b.size() ? (b[bit / 8] >> (7 - bit % 8)) & 1u : 0u);
        return v;
    }
};

// Decodes a symbol of a canonical code given by its lengths.
int read_symbol(Reader& r, const std::vector<int>& lengths) {
    unsigned code = 0;
    for (int len = 1; len <= 16; ++len) {
        code = (code << 1) | r.get(1);
        unsigned first = 0, next = 0;
        for (int l = 1; l <= len; ++l) {
            int count = 0;
            for (int x : lengths) count += x == l;
            if (l == len) {
                first = next;
                if (code < first + static_cast<unsigned>(count)) {
                    unsigned rank = code - first;
                    for (size_t s = 0; s < lengths.size(); ++s)
                        if (lengths[s] == len && rank-- == 0) return static_cast<int>(s);
                }
            }
            next = (next + static_cast<unsigned>(count)) << 1;
        }
    }
    return -1;
}

std::vector<int> read_aux(Reader& r, int count, int special, Forms& f, int* single) {
    std::vector<int> lengths(static_cast<size_t>(count), 0);
    unsigned n = r.get(5);
    if (n == 0) {
        *single = static_cast<int>(r.get(5));
        ++f.single_symbol;
        return lengths;
    }
    *single = -1;
    for (int i = 0; i < static_cast<int>(n);) {
        int c = static_cast<int>(r.get(3));
        if (c == 7) {
            while (r.get(1)) ++c;
            ++f.long_lengths;
        }
        lengths[static_cast<size_t>(i++)] = c;
        if (i == special) {
            int z = static_cast<int>(r.get(2));
            if (z) ++f.special_zeros;
            i += z;
        }
    }
    return lengths;
}

// Walks the whole stream, symbols included, so every block header is seen.
Forms forms_of(const Bytes& packed, size_t original, size_t* symbols = nullptr) {
    Forms f;
    Reader r{packed};
    size_t produced = 0, tokens = 0;
    while (produced < original) {
        unsigned n = r.get(16);
        uint32_t count = n ? n : 65536;
        ++f.blocks;
        int cl_single = -1;
        std::vector<int> cl = read_aux(r, 19, 3, f, &cl_single);
        std::vector<int> lit(510, 0);
        int lit_single = -1;
        unsigned ln = r.get(9);
        if (ln == 0) {
            lit_single = static_cast<int>(r.get(9));
            ++f.single_symbol;
        } else {
            for (unsigned i = 0; i < ln;) {
                int c = cl_single >= 0 ? cl_single : read_symbol(r, cl);
                if (c == 1 || c == 2) {
                    ++f.zero_runs;
                    i += c == 1 ? r.get(4) + 3 : r.get(9) + 20;
                } else if (c == 0) {
                    ++i;
                } else {
                    lit[i++] = c - 2;
                    f.longest = std::max(f.longest, c - 2);
                }
            }
        }
        int dist_single = -1;
        std::vector<int> dist = read_aux(r, 17, -1, f, &dist_single);
        for (uint32_t k = 0; k < count && produced < original; ++k) {
            ++tokens;
            int s = lit_single >= 0 ? lit_single : read_symbol(r, lit);
            if (s < 256) {
                ++produced;
                continue;
            }
            produced += static_cast<size_t>(s - 253);
            int j = dist_single >= 0 ? dist_single : read_symbol(r, dist);
            if (j > 1) r.get(j - 1);
        }
    }
    EXPECT_EQ((r.bit + 7) / 8, packed.size());  // no byte beyond the last bit
    if (symbols) *symbols = tokens;
    return f;
}

Bytes file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sources of this module: realistic text.
Bytes source_text() {
    Bytes all;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(EXAMPLES_DIR) + "/../src"))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& p : files) {
        Bytes b = file_bytes(p.string());
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

TEST(Encoder, WritesEveryFormOfTheCodeLengths) {
    // One literal: the single-symbol forms of all three alphabets.
    Bytes one = {'A'};
    Forms f1 = forms_of(encode_method(one.data(), 1, 1), 1);
    EXPECT_EQ(f1.single_symbol, 3);
    // Real text: long lengths, zero runs and the 2-bit run; the noise
    // behind it makes more symbols than one block holds.
    Bytes text = source_text();
    ASSERT_GT(text.size(), 100000u);
    std::mt19937 rng(4);
    for (int i = 0; i < 70000; ++i) text.push_back(static_cast<uint8_t>(rng()));
    for (int method = 1; method <= 3; ++method) {
        Bytes packed = encode_method(text.data(), text.size(), method);
        Forms f = forms_of(packed, text.size());
        EXPECT_GT(f.blocks, 1) << method;
        EXPECT_GT(f.long_lengths, 0) << method;
        EXPECT_GT(f.zero_runs, 0) << method;
        EXPECT_GT(f.special_zeros, 0) << method;
    }
    // A run of one byte: a block with a single distance symbol.
    Bytes run(5000, 'z');
    Forms fr = forms_of(encode_method(run.data(), run.size(), 2), run.size());
    EXPECT_GE(fr.single_symbol, 1);
}

TEST(Encoder, CodesReachTheSixteenBitLimitWhereTheBestCodeIsDeeper) {
    std::vector<uint32_t> tokens = fibonacci_literals(11);
    Forms f = forms_of(one_block(tokens).bytes, tokens.size());
    EXPECT_EQ(f.blocks, 1);
    EXPECT_EQ(f.longest, 16);
}

TEST(BlockCut, CutsWhereTheSymbolsChangeAndKeepsBlocksWithinTheLimit) {
    // Tokens drawn from one or two small alphabets of literals, or matches.
    auto literals_from = [](uint8_t first, int kinds, size_t n, unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<uint32_t> t(n);
        for (auto& x : t) x = literal_token(static_cast<uint8_t>(first + rng() % static_cast<unsigned>(kinds)));
        return t;
    };
    struct Case {
        const char* what;
        std::vector<uint32_t> tokens;
        std::vector<size_t> ends;  // empty: only the limit is checked
    };
    std::vector<Case> cases;
    cases.push_back({"one kind", literals_from('a', 26, 20000, 1), {20000}});
    std::vector<uint32_t> two = literals_from('a', 8, 12300, 2);
    std::vector<uint32_t> other = literals_from('0', 8, 7000, 3);
    two.insert(two.end(), other.begin(), other.end());
    cases.push_back({"letters, then digits", two, {12300, 19300}});
    std::vector<uint32_t> long_run = literals_from('a', 200, 150000, 4);
    cases.push_back({"more than a block holds", long_run, {}});
    for (const Case& c : cases) {
        std::vector<size_t> ends = cheapest_cut(c.tokens.data(), c.tokens.size());
        ASSERT_FALSE(ends.empty()) << c.what;
        EXPECT_EQ(ends.back(), c.tokens.size()) << c.what;
        size_t at = 0;
        for (size_t end : ends) {
            EXPECT_GT(end, at) << c.what;
            EXPECT_LE(end - at, max_block_symbols) << c.what;
            at = end;
        }
        if (!c.ends.empty()) {
            EXPECT_EQ(ends, c.ends) << c.what;
        }
    }
}

TEST(Encoder, MethodOneJoinsBlocksOfLikeDataAcrossItsStretches) {
    // 1 MB of words alike throughout: the parse goes in four stretches of
    // 256 KB, but blocks end where their symbols change, or where one is
    // full, not at every stretch's end.
    Bytes text = text_corpus(1u << 20, 5);
    Bytes packed = encode_method(text.data(), text.size(), 1);
    size_t symbols = 0;
    Forms f = forms_of(packed, text.size(), &symbols);
    EXPECT_LE(f.blocks, static_cast<int>((symbols + max_block_symbols - 1) / max_block_symbols) + 1);
    EXPECT_LT(f.blocks, 4);
}

TEST(Encoder, MatchesReachBackAtMost26624Bytes) {
    std::mt19937 rng(6);
    for (size_t period : {size_t{26624}, size_t{26625}}) {
        Bytes noise(period);
        for (auto& b : noise) b = static_cast<uint8_t>(rng());
        Bytes data = noise;
        data.insert(data.end(), noise.begin(), noise.end());
        size_t packed = encode_method(data.data(), data.size(), 1).size();
        if (period == 26624) {
            EXPECT_LT(packed, period + 2000) << "the repeat 26624 bytes back is found";
        } else {
            EXPECT_GT(packed, 2 * period - 100) << "nothing is found 26625 bytes back";
        }
    }
}

TEST(Encoder, MethodOneIsWithinThreePercentOfZlibNine) {
#if !DOZADAV_HAVE_ZLIB
    GTEST_SKIP() << "zlib, the peer of this comparison, is not in this build's sysroot";
#else
    Bytes binary = file_bytes(DOZADAV_EXE);
    const std::pair<const char*, Bytes> samples[] = {{"text", source_text()}, {"binary", binary}};
    for (const auto& [what, data] : samples) {
        uLongf zsize = compressBound(static_cast<uLong>(data.size()));
        Bytes z(zsize);
        ASSERT_EQ(compress2(z.data(), &zsize, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
        size_t m1 = encode_method(data.data(), data.size(), 1).size();
        size_t m3 = encode_method(data.data(), data.size(), 3).size();
        EXPECT_LE(static_cast<double>(m1), 1.03 * static_cast<double>(zsize)) << what;
        EXPECT_LE(m1, m3) << what;
        RecordProperty(std::string(what) + "_method1_per_zlib9_permille",
                       static_cast<int>(1000.0 * static_cast<double>(m1) / static_cast<double>(zsize)));
    }
#endif
}

}  // namespace
