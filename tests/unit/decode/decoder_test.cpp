// The decoder of methods 1 to 3 on hand-built bit streams: the special
// forms of the format, the two table checks, every malformed case, and the
// bulk input against the byte-at-a-time input.
#include <cstring>
#include <random>

#include "format/garble.h"
#include "pack/encoder.h"
#include "unit/decode/decoder_fixture.h"

namespace {

// Canonical codes of a list of lengths, as the decoder assigns them.
std::vector<uint32_t> canonical(const std::vector<int>& lengths) {
    std::vector<uint32_t> codes(lengths.size());
    uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == len) codes[s] = code++;
        code <<= 1;
    }
    return codes;
}

// Pieces of a block header.
void single_aux(Bits& b, int symbol) { b.put(0, 5).put(static_cast<uint32_t>(symbol), 5); }
void single_literal(Bits& b, int symbol) { b.put(0, 9).put(static_cast<uint32_t>(symbol), 9); }
// A small alphabet's lengths (special: the 2-bit zero run after the third).
void aux_lengths_of(Bits& b, const std::vector<int>& lengths, bool special, int zero_run = 0) {
    b.put(static_cast<uint32_t>(lengths.size()), 5);
    for (size_t i = 0; i < lengths.size(); ++i) {
        b.short_length(lengths[i]);
        if (special && i == 2) b.put(static_cast<uint32_t>(zero_run), 2);
    }
}

// The code-length alphabet used by most streams here: symbols 0 to 3 with
// two bits each (0 one zero, 1 a short zero run, 2 a long zero run, 3 the
// length 1).
const std::vector<int> four_by_two = {2, 2, 2, 2};

// Literal/length lengths where only the listed symbols have length 1; count
// lengths are sent, the last ones zeros after the second symbol.
void two_symbol_literals(Bits& b, int first, int second, int count = 0) {
    if (count == 0) count = second + 1;
    b.put(static_cast<uint32_t>(count), 9);
    auto zeros = [&](int run) {
        while (run >= 20) {
            int take = std::min(run, 531);
            b.put(2, 2).put(static_cast<uint32_t>(take - 20), 9);
            run -= take;
        }
        for (; run > 0; --run) b.put(0, 2);
    };
    zeros(first);
    b.put(3, 2);
    zeros(second - first - 1);
    b.put(3, 2);
    zeros(count - second - 1);
}

EntryCase compressed(const Bytes& data, uint32_t original_size) {
    EntryCase c;
    c.data = data;
    c.original_size = original_size;
    return c;
}

TEST(Decoder, SingleLiteralFormProducesItsLetterWithoutBits) {
    Bits b;
    b.put(5, 16);
    single_aux(b, 0);
    single_literal(b, 'A');
    single_aux(b, 0);
    EntryResult r = run_entry(compressed(b.done(), 5), decode_huffman);
    EXPECT_EQ(r.output, to_bytes("AAAAA"));
    EXPECT_EQ(r.compressed_left, 0);
    EXPECT_EQ(r.stream_pos, 7);  // 54 bits: every byte of the entry taken
    EXPECT_EQ(r.messages, "");
}

TEST(Decoder, DistanceZeroWithLength256RepeatsThePreviousByte) {
    Bits b;
    b.put(2, 16);
    aux_lengths_of(b, four_by_two, true);
    two_symbol_literals(b, 'A', 509);
    single_aux(b, 0);  // the distance value 0 takes no bits
    b.put(0, 1).put(1, 1);
    EntryResult r = run_entry(compressed(b.done(), 257), decode_huffman);
    EXPECT_EQ(r.output, Bytes(257, 'A'));
    EXPECT_EQ(r.compressed_left, 0);
}

TEST(Decoder, ZeroRunMayEndOnTheLastLength) {
    // The long zero run after 'B' ends exactly at the 510th length.
    Bits b;
    b.put(4, 16);
    aux_lengths_of(b, four_by_two, true);
    two_symbol_literals(b, 'A', 'B', 510);
    single_aux(b, 0);
    b.put(0b0110, 4);
    EntryResult r = run_entry(compressed(b.done(), 4), decode_huffman);
    EXPECT_EQ(r.output, to_bytes("ABBA"));
    EXPECT_EQ(r.compressed_left, 0);
    EXPECT_EQ(r.messages, "");
}

TEST(Decoder, BlockCountOfOneReadsANewHeaderBeforeTheSecondSymbol) {
    Bits b;
    for (char letter : {'X', 'Y', 'Z'}) {
        b.put(1, 16);
        single_aux(b, 0);
        single_literal(b, letter);
        single_aux(b, 0);
    }
    EntryResult r = run_entry(compressed(b.done(), 3), decode_huffman);
    EXPECT_EQ(r.output, to_bytes("XYZ"));
    EXPECT_EQ(r.compressed_left, 0);
}

TEST(Decoder, BlockCountZeroMeans65536Symbols) {
    Bits b;
    b.put(0, 16);
    single_aux(b, 0);
    single_literal(b, 'q');
    single_aux(b, 0);
    b.put(1, 16);
    single_aux(b, 0);
    single_literal(b, 'r');
    single_aux(b, 0);
    EntryResult r = run_entry(compressed(b.done(), 65537), decode_huffman);
    ASSERT_EQ(r.output.size(), 65537u);
    EXPECT_EQ(r.output[65535], 'q');
    EXPECT_EQ(r.output[65536], 'r');
    EXPECT_EQ(r.compressed_left, 0);
}

TEST(Decoder, EmptyEntryTakesTwoBytesAndReadsNoBlock) {
    EntryResult r = run_entry(compressed({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0), decode_huffman);
    EXPECT_TRUE(r.output.empty());
    EXPECT_EQ(r.compressed_left, 3);
    EXPECT_EQ(r.stream_pos, 2);
    EXPECT_EQ(r.messages, "");
}

TEST(Decoder, LengthSevenFollowedBy1110IsTen) {
    // Code lengths 1..10, 10 for the code-length symbols 0..10: complete.
    Bits b;
    b.put(4, 16);
    std::vector<int> cl = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10};
    aux_lengths_of(b, cl, true);
    std::vector<uint32_t> cl_code = canonical(cl);
    auto put_cl = [&](int s) { b.put(cl_code[static_cast<size_t>(s)], cl[static_cast<size_t>(s)]); };
    b.put(67, 9);
    put_cl(2);
    b.put(65 - 20, 9);  // 65 zero lengths
    put_cl(3);          // 'A': length 1
    put_cl(3);          // 'B': length 1
    single_aux(b, 0);
    b.put(0b0110, 4);
    EntryResult r = run_entry(compressed(b.done(), 4), decode_huffman);
    EXPECT_EQ(r.output, to_bytes("ABBA"));
    EXPECT_EQ(r.compressed_left, 0);
}

TEST(Decoder, LongCodesWalkTheTree) {
    // Literal/length lengths 1 ('a'), 2..15 (symbols 300..313), 16, 16
    // (314, 315); distance lengths 1..16, 16. Codes beyond the 12-bit and
    // the 8-bit tables walk their trees.
    std::vector<int> lit(510, 0);
    lit['a'] = 1;
    for (int i = 0; i < 14; ++i) lit[static_cast<size_t>(300 + i)] = 2 + i;
    lit[314] = lit[315] = 16;
    const std::vector<int> dist = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16};
    // Code-length symbols 0, 1, 2 with two bits, the lengths 3..18 with six.
    std::vector<int> cl(19, 6);
    cl[0] = cl[1] = cl[2] = 2;
    Bits b;
    b.put(7, 16);
    aux_lengths_of(b, cl, true);
    std::vector<uint32_t> cl_code = canonical(cl);
    auto put_cl = [&](int s) { b.put(cl_code[static_cast<size_t>(s)], cl[static_cast<size_t>(s)]); };
    b.put(316, 9);
    for (int i = 0; i < 316;) {
        if (lit[static_cast<size_t>(i)]) {
            put_cl(lit[static_cast<size_t>(i)] + 2);
            ++i;
            continue;
        }
        int run = 0;
        while (i + run < 316 && !lit[static_cast<size_t>(i + run)]) ++run;
        if (run >= 20) {
            put_cl(2);
            b.put(static_cast<uint32_t>(run - 20), 9);
        } else {
            for (int k = 0; k < run; ++k) put_cl(0);
        }
        i += run;
    }
    aux_lengths_of(b, dist, false);
    std::vector<uint32_t> lit_code = canonical(lit);
    std::vector<uint32_t> dist_code = canonical(dist);
    auto put_lit = [&](int s) { b.put(lit_code[static_cast<size_t>(s)], lit[static_cast<size_t>(s)]); };
    put_lit('a');
    for (int s : {314, 313, 315, 314, 314}) {  // 61, 60, 62, 61, 61 bytes at distance value 0
        put_lit(s);
        b.put(dist_code[0], 1);
    }
    put_lit(300);             // 47 bytes
    b.put(dist_code[9], 10);  // distance symbol 9: 256 + 8 extra bits
    b.put(0, 8);
    EntryResult r = run_entry(compressed(b.done(), 353), decode_huffman);
    EXPECT_EQ(r.output, Bytes(353, 'a'));
    EXPECT_EQ(r.compressed_left, 0);
    EXPECT_EQ(r.messages, "");
}

// Streams that the tables refuse or that point outside what was decoded:
// every one is bad data, never a crash or a read outside the arrays.
struct BadStream {
    const char* what;
    std::function<void(Bits&)> write;
    uint32_t original_size;
};

void block_start(Bits& b) {
    b.put(3, 16);
    aux_lengths_of(b, four_by_two, true);
}

const BadStream bad_streams[] = {
    {"lengths that fill only half the code space",
     [](Bits& b) {
         block_start(b);
         b.put(1, 9).put(3, 2);  // one code of length 1
     },
     3},
    {"lengths that wrap the code space to exactly zero",
     [](Bits& b) {
         block_start(b);
         b.put(4, 9);
         for (int i = 0; i < 4; ++i) b.put(3, 2);  // four codes of length 1
     },
     3},
    {"an incomplete code-length alphabet",
     [](Bits& b) {
         b.put(3, 16);
         aux_lengths_of(b, {2, 2, 2}, true);
     },
     3},
    {"a code-length count above 19",
     [](Bits& b) {
         b.put(3, 16);
         b.put(20, 5);
     },
     3},
    {"a literal/length count above 510",
     [](Bits& b) {
         block_start(b);
         b.put(511, 9);
     },
     3},
    {"a zero run past the end of the lengths",
     [](Bits& b) {
         block_start(b);
         b.put(510, 9);
         b.put(2, 2).put(400, 9);  // 420 zeros
         b.put(2, 2).put(71, 9);   // 91 more: one past 510
     },
     3},
    {"a code length of 17",
     [](Bits& b) {
         b.put(3, 16);
         b.put(2, 5).short_length(17).short_length(17);
     },
     3},
    {"a code length of 20 (thirteen further 1 bits)",
     [](Bits& b) {
         b.put(3, 16);
         b.put(2, 5).put(7, 3).put(0x1FFF, 13).put(0, 8);
     },
     3},
    {"a single code-length symbol of 19",
     [](Bits& b) {
         b.put(3, 16);
         single_aux(b, 19);
     },
     3},
    {"a single literal/length symbol of 510",
     [](Bits& b) {
         b.put(3, 16);
         single_aux(b, 0);
         single_literal(b, 510);
     },
     3},
    {"a single distance symbol of 17",
     [](Bits& b) {
         b.put(3, 16);
         single_aux(b, 0);
         single_literal(b, 'A');
         single_aux(b, 17);
     },
     3},
    {"a distance of 26624 or more",
     [](Bits& b) {
         b.put(3, 16);
         aux_lengths_of(b, four_by_two, true);
         two_symbol_literals(b, 'A', 300);
         single_aux(b, 16);  // distance symbol 16: 32768 and up
         b.put(0, 1).put(1, 1).put(0, 15);
     },
     100},
    {"a distance before the entry's first byte",
     [](Bits& b) {
         b.put(3, 16);
         aux_lengths_of(b, four_by_two, true);
         two_symbol_literals(b, 'A', 300);
         single_aux(b, 1);  // distance value 1: two bytes back
         b.put(0, 1).put(1, 1);
     },
     100},
};

TEST(Decoder, MalformedStreamsAreBadData) {
    for (const BadStream& s : bad_streams) {
        Bits b;
        s.write(b);
        b.put(0, 32);
        EntryCase c = compressed(b.done(), s.original_size);
        EntryResult r = run_entry(c, decode_huffman);
        EXPECT_EQ(r.messages, "Bad file data, ") << s.what;
        EXPECT_FALSE(r.ended) << s.what;
        EXPECT_TRUE(r.output.empty()) << s.what;
        EXPECT_EQ(r.pauses, 0) << s.what;
        // The same entry garbled: the longer message after the pause.
        c.garbled = true;
        c.password = "pw";
        c.modifier = 9;
        garble_data(c.data.data(), c.data.size(), c.modifier, c.password.c_str());
        r = run_entry(c, decode_huffman);
        EXPECT_EQ(r.messages, "Bad file data or bad password, ") << s.what;
        EXPECT_EQ(r.pauses, 5) << s.what;
    }
}

TEST(Decoder, BytesOfTheUnfinishedWindowAreDroppedOnBadData) {
    // 30000 literals fill one window (written), then a bad block header.
    Bits b;
    b.put(30000 & 0xFFFF, 16);
    single_aux(b, 0);
    single_literal(b, 'z');
    single_aux(b, 0);
    b.put(3, 16);
    b.put(20, 5);
    EntryResult r = run_entry(compressed(b.done(), 40000), decode_huffman);
    EXPECT_EQ(r.output, Bytes(26624, 'z'));
    EXPECT_EQ(r.messages, "Bad file data, ");
}

struct TableCase {
    const char* what;
    int symbol_count;
    std::vector<std::pair<int, int>> lengths;  // symbol, length
    int table_bits;
    bool good;
};

TEST(Decoder, TableBuilderChecks) {
    // Lengths 1 to 16 and 16: complete, with five codes beyond 12 bits
    // that need four tree nodes.
    std::vector<std::pair<int, int>> one_to_sixteen;
    for (int s = 0; s < 16; ++s) one_to_sixteen.push_back({s, s + 1});
    one_to_sixteen.push_back({16, 16});
    const TableCase cases[] = {
        {"two codes of one bit", 19, {{0, 1}, {1, 1}}, 8, true},
        {"one code of one bit", 19, {{0, 1}}, 8, false},
        {"over-full, wrapping to zero", 510, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 12, false},
        {"no code at all", 510, {}, 12, true},
        {"long codes only after the table is full", 510, {{0, 1}, {1, 2}, {2, 13}, {3, 13}}, 12, false},
        {"path through a symbol", 510,
         {{0, 1}, {1, 1}, {2, 13}, {3, 13}, {4, 13}, {5, 13}, {6, 13}, {7, 13}, {8, 13}, {9, 13},
          {10, 13}, {11, 13}, {12, 13}, {13, 13}, {14, 13}, {15, 13}, {16, 13}, {17, 13}, {18, 1},
          {19, 2}, {20, 3}, {21, 4}, {22, 5}, {23, 6}, {24, 7}, {25, 8}, {26, 9}},
         12, false},
        {"five long codes, room for them", 510, one_to_sixteen, 12, true},
        {"five long codes, room for three nodes", 1016, one_to_sixteen, 12, false},
    };
    for (const TableCase& c : cases) {
        std::vector<uint8_t> lengths(static_cast<size_t>(c.symbol_count), 0);
        for (auto [s, len] : c.lengths) lengths[static_cast<size_t>(s)] = static_cast<uint8_t>(len);
        std::vector<uint16_t> table(static_cast<size_t>(1) << c.table_bits, 0xEEEE);
        EXPECT_EQ(build_code_table(c.symbol_count, lengths.data(), c.table_bits, table.data(),
                                   static_cast<int>(table.size())),
                  c.good)
            << c.what;
    }
}

// The bulk input must leave everything exactly as the byte-at-a-time input:
// output, messages, remaining size, stream position, garble cursor, bits.
void expect_same(const EntryCase& c, const std::string& what) {
    EntryResult fast = run_entry(c, decode_huffman);
    EntryResult slow = run_entry(c, decode_huffman_per_byte);
    EXPECT_EQ(fast.output, slow.output) << what;
    EXPECT_EQ(fast.messages, slow.messages) << what;
    EXPECT_EQ(fast.compressed_left, slow.compressed_left) << what;
    EXPECT_EQ(fast.stream_pos, slow.stream_pos) << what;
    EXPECT_EQ(fast.crc, slow.crc) << what;
    EXPECT_EQ(fast.cursor, slow.cursor) << what;
    EXPECT_EQ(fast.bits.bit_buffer, slow.bits.bit_buffer) << what;
    EXPECT_EQ(fast.bits.pending_count, slow.bits.pending_count) << what;
    EXPECT_EQ(fast.bits.pending_byte, slow.bits.pending_byte) << what;
}

// Lengths that are not a complete code but pass the table checks: no code
// at all leaves the previous block's table standing (its symbols now take
// no bits), and an over-full set that wraps to a full code space modulo
// 65536 decodes through whatever its table holds. Both inputs agree.
TEST(Decoder, CodesThatAreNotCompleteDecodeThroughTheirTable) {
    Bits b;
    b.put(8, 16);  // a b b a a b a b with the one-bit code of a and b
    aux_lengths_of(b, four_by_two, true);
    two_symbol_literals(b, 'a', 'b');
    single_aux(b, 0);
    for (int bit : {0, 1, 1, 0, 0, 1, 0, 1}) b.put(static_cast<uint32_t>(bit), 1);
    b.put(4, 16);  // no literal code: the next 12 bits (0...) give a, taking none
    aux_lengths_of(b, four_by_two, true);
    b.put(3, 9).put(0, 2).put(0, 2).put(0, 2);
    single_aux(b, 0);
    b.put(4, 16);  // bytes 0 and 1 of length 1, bytes 2 to 5 of length 2
    aux_lengths_of(b, {2, 2, 2, 3, 3}, true);
    b.put(6, 9).put(6, 3).put(6, 3).put(7, 3).put(7, 3).put(7, 3).put(7, 3);
    single_aux(b, 0);
    b.put(0, 2).put(1, 2).put(2, 2).put(3, 2);  // the later codes won: bytes 2 to 5
    EntryCase c = compressed(b.done(), 16);
    EntryResult r = run_entry(c, decode_huffman);
    EXPECT_EQ(r.output, to_bytes(std::string("abbaabab") + "aaaa" + "\x02\x03\x04\x05"));
    EXPECT_EQ(r.messages, "");
    expect_same(c, "codes that are not complete");
}

// An empty code-length code leaves the distance table of the block before
// standing, also where that block ran on its fast tables (which leave the
// canonical distance table to be built when something reads it): symbols
// 0 to 2 of the distance code {1, 2, 2}, read as code-length symbols of no
// bits. The lengths "1000" are then a short zero run of 8 + 3 (not a long
// run of nine bits, as the code-length table of the block before would
// read them). No literal code either: the two symbols come from the table
// before, taking no bits.
TEST(Decoder, EmptyCodeLengthCodeReadsThroughTheDistanceTableBefore) {
    Bits b;
    b.put(1, 16);
    aux_lengths_of(b, four_by_two, true);
    two_symbol_literals(b, 'a', 'b');
    aux_lengths_of(b, {1, 2, 2}, false);
    b.put(0, 1);  // 'a'
    b.put(2, 16);
    aux_lengths_of(b, {0}, true);
    b.put(2, 9).put(0b1000, 4);
    single_aux(b, 0);
    b.put(1, 1).put(0, 16);  // 'b' twice for no bits
    EntryCase c = compressed(b.done(), 3);
    EntryResult r = run_entry(c, decode_huffman);
    EXPECT_EQ(r.output, to_bytes("abb"));
    EXPECT_EQ(r.messages, "");
    expect_same(c, "a code-length code on the distance table before");
}

// Each entry decodes from empty tables and an empty tree, whatever the
// entries before it left: the entry before builds a distance tree node (17),
// the literal/length table and a small-alphabet table of the one symbol 5.
// Then an entry whose first codes are empty (no code-length code, so every
// length is 0 and takes no bits; no literal/length code) decodes symbol 0
// for no bits, and one whose empty distance code leaves the code-length
// table standing reads code-length symbol 17 as a distance node that it did
// not make: an empty node, symbol 0, distance value 0.
TEST(Decoder, EveryEntryStartsFromEmptyTables) {
    Bits before;
    before.put(1, 16);
    aux_lengths_of(before, four_by_two, true);
    two_symbol_literals(before, 'a', 'b');
    aux_lengths_of(before, {1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, false);  // the 9-bit codes hang from node 17
    before.put(0, 1);
    before.put(1, 16);
    aux_lengths_of(before, four_by_two, true);
    two_symbol_literals(before, 'a', 'b');
    single_aux(before, 5);
    before.put(1, 1);
    EntryCase dirty = compressed(before.done(), 2);

    Bits empty_codes;
    empty_codes.put(4, 16);
    aux_lengths_of(empty_codes, {0}, true);
    empty_codes.put(8, 9);  // eight lengths, each code-length symbol of no bits
    single_aux(empty_codes, 0);
    empty_codes.put(0b001010011100, 12);  // what symbols 1 to 4 of three bits would be

    Bits unmade_node;
    unmade_node.put(2, 16);
    // Code-length symbols 0 to 3 with three bits, 17 with one (code 0).
    aux_lengths_of(unmade_node, {3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true);
    unmade_node.put(257, 9);
    unmade_node.put(0b110, 3).put(120 - 20, 9);  // 'x' and 256 with one bit each
    unmade_node.put(0b111, 3);
    unmade_node.put(0b110, 3).put(135 - 20, 9);
    unmade_node.put(0b111, 3);
    aux_lengths_of(unmade_node, {0}, false);
    unmade_node.put(0b01, 2);  // 'x', then length 3 at the distance of table entry 0 and node 17
    unmade_node.put(0, 16);

    const struct {
        const char* what;
        EntryCase entry;
        Bytes output;
    } cases[] = {
        {"empty first codes", compressed(empty_codes.done(), 4), Bytes(4, 0)},
        {"a node the entry did not make", compressed(unmade_node.done(), 4), to_bytes("xxxx")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_entry(dirty, decode_huffman).output, to_bytes("ab")) << c.what;
        EntryResult r = run_entry(c.entry, decode_huffman);
        EXPECT_EQ(r.output, c.output) << c.what;
        EXPECT_EQ(r.messages, "") << c.what;
        EXPECT_EQ(run_entry(c.entry, decode_huffman_per_byte).output, c.output) << c.what;
    }
}

// The case with its data garbled with modifier and password, which it uses.
EntryCase garbled_copy(const EntryCase& c, uint8_t modifier, const char* password) {
    EntryCase g = c;
    g.garbled = true;
    g.modifier = modifier;
    g.password = password;
    garble_data(g.data.data(), g.data.size(), modifier, password);
    return g;
}

// An entry of more than four windows: the bulk input fills its line of
// windows, hands each full window to the sink where it stands and slides the
// last one to the front; matches reach back across every seam. Output,
// progress and byte accounting agree with the byte-at-a-time input, plain
// and garbled, intact and with a flipped bit late in the data.
TEST(Decoder, EntriesLongerThanTheLineOfWindowsAgree) {
    std::mt19937 rng(21);
    Bytes text;
    while (text.size() < 5 * 26624 * 2 + 777) {
        text.push_back(static_cast<uint8_t>('a' + rng() % 6));
        if (rng() % 9 == 0) {
            size_t back = 1 + rng() % std::min<size_t>(text.size(), 26000);
            for (size_t k = 0, n = 3 + rng() % 200; k < n; ++k) text.push_back(text[text.size() - back]);
        }
    }
    Bytes packed = encode_method(text.data(), text.size(), 1);
    EntryCase c = compressed(packed, static_cast<uint32_t>(text.size()));
    c.progress_mode = 0;
    EntryResult r = run_entry(c, decode_huffman);
    EXPECT_EQ(r.output, text);
    EXPECT_EQ(r.compressed_left, 0);
    expect_same(c, "ten windows");
    expect_same(garbled_copy(c, 0x21, "Seam"), "ten windows, garbled");
    EntryCase damaged = c;
    damaged.data[damaged.data.size() * 9 / 10] ^= 0x10;
    expect_same(damaged, "ten windows, flipped bit");
}

// Content like a binary's: every byte value as a literal, literals and
// matches mixed closely, distances under 16 (copied byte group by byte
// group), from 16 to 48 (16-byte words that overlap the match) and far ones,
// short and long lengths, over three windows so that most of it decodes
// with a full history. Intact and damaged, both inputs agree.
TEST(Decoder, BinaryLikeEntriesAgree) {
    std::mt19937 rng(5);
    Bytes data;
    while (data.size() < 3 * 26624 + 999) {
        for (int n = static_cast<int>(rng() % 4); n > 0; --n) data.push_back(static_cast<uint8_t>(rng()));
        if (data.size() < 64) continue;
        size_t back = 0;
        switch (rng() % 3) {
        case 0: back = 1 + rng() % 15; break;
        case 1: back = 16 + rng() % 33; break;
        default: back = 1 + rng() % std::min<size_t>(data.size(), 26624); break;
        }
        size_t length = rng() % 8 == 0 ? 3 + rng() % 254 : 3 + rng() % 14;
        for (size_t k = 0; k < length; ++k) data.push_back(data[data.size() - back]);
    }
    for (int method = 1; method <= 3; method += 2) {
        Bytes packed = encode_method(data.data(), data.size(), method);
        EntryCase c = compressed(packed, static_cast<uint32_t>(data.size()));
        EXPECT_EQ(run_entry(c, decode_huffman).output, data) << method;
        expect_same(c, "binary-like, method " + std::to_string(method));
        for (int round = 0; round < 8; ++round) {
            EntryCase d = c;
            size_t at = d.data.size() / 3 + rng() % (d.data.size() * 2 / 3);
            d.data[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            expect_same(d, "binary-like, flipped byte " + std::to_string(at));
        }
    }
}

TEST(Decoder, BulkInputAgreesWithByteAtATimeInput) {
    std::mt19937 rng(11);
    Bytes text;
    const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon ", "zeta\t", "eta "};
    while (text.size() < 70000) {
        const char* w = words[rng() % 7];
        text.insert(text.end(), w, w + std::strlen(w));
        if (rng() % 5 == 0) text.push_back(static_cast<uint8_t>(rng()));
    }
    for (int method = 1; method <= 3; ++method) {
        Bytes packed = encode_method(text.data(), text.size(), method);
        EntryCase c = compressed(packed, static_cast<uint32_t>(text.size()));
        c.progress_mode = 0;
        c.trail = to_bytes("next header");
        expect_same(c, "intact");
        // Damaged copies: flipped bytes, cut short (end of file), too long,
        // too short a compressed size, garbled with right and wrong keys.
        for (int round = 0; round < 12; ++round) {
            EntryCase d = c;
            size_t at = rng() % d.data.size();
            d.data[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            expect_same(d, "flipped byte " + std::to_string(at));
        }
        EntryCase cut = c;
        cut.data.resize(cut.data.size() / 2);
        cut.trail.clear();
        cut.compressed_size = static_cast<int64_t>(c.data.size());
        expect_same(cut, "end of file inside the entry");
        EntryCase longer = c;
        longer.compressed_size = static_cast<int64_t>(c.data.size()) + 5;
        expect_same(longer, "compressed size too large");
        EntryCase shorter = c;
        shorter.compressed_size = static_cast<int64_t>(c.data.size()) - 3;
        expect_same(shorter, "compressed size too small");
        EntryCase garbled = garbled_copy(c, 0x5C, "Pass7");
        EntryResult good = run_entry(garbled, decode_huffman);
        EXPECT_EQ(good.output, text);
        EXPECT_EQ(good.compressed_left, 0);
        expect_same(garbled, "garbled");
        garbled.password = "Pass8";
        expect_same(garbled, "garbled, wrong password");
    }
}

}  // namespace
