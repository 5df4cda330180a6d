// Inputs for the encoder's tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "pack/encoder_internal.h"
#include "support/harness.h"

// The i-th of the values 1, 1, 2, 3, 5, ... times, shuffled.
inline std::vector<unsigned> fibonacci_shuffle(const std::vector<unsigned>& values, unsigned seed) {
    std::vector<unsigned> out;
    unsigned a = 1, b = 1;
    for (unsigned v : values) {
        out.insert(out.end(), a, v);
        unsigned next = a + b;
        a = b;
        b = next;
    }
    std::mt19937 rng(seed);
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

// Runs of random bytes whose lengths come in Fibonacci numbers (1, 1, 2,
// 3, ... runs of 24, 23, 22, ... bytes): each run is a literal and a match
// at distance 1, and the match lengths get codes of many lengths.
inline Bytes fibonacci_runs(unsigned seed) {
    std::vector<unsigned> lengths = fibonacci_shuffle({24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,
                                                       8, 7, 6, 5},
                                                      seed);
    std::mt19937 rng(seed);
    Bytes out;
    uint8_t byte = 0;
    for (unsigned run : lengths) {
        uint8_t next = static_cast<uint8_t>(rng());
        byte = next == byte ? static_cast<uint8_t>(next + 1) : next;
        out.insert(out.end(), run, byte);
    }
    return out;
}

// Literal tokens of 22 byte values, shuffled, the i-th value 1, 1, 2, 3,
// 5, ... times: the best code for them is 21 bits deep, so a block of them
// needs the 16-bit limit.
inline std::vector<uint32_t> fibonacci_literals(unsigned seed) {
    std::vector<unsigned> values;
    for (unsigned v = 'A'; v < 'A' + 22; ++v) values.push_back(v);
    std::vector<unsigned> tokens = fibonacci_shuffle(values, seed);
    return std::vector<uint32_t>(tokens.begin(), tokens.end());
}

// The tokens as one block of the stream.
inline BitStream one_block(const std::vector<uint32_t>& tokens) {
    BitStream s;
    BitWriter w = open_bits(s);
    write_block(w, tokens.data(), tokens.size());
    close_bits(w);
    return s;
}

// Text with repeats near and far, a long run and a stretch of noise, so
// that segments meet every kind of token at their edges.
inline Bytes mixed_sample(size_t n, unsigned seed) {
    static const char* words[] = {"segment ", "window ", "prime ", "the ", "bits ", "join ", "of ", "\n"};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        unsigned pick = rng() % 100;
        if (pick < 2) {
            b.insert(b.end(), 300 + rng() % 600, static_cast<uint8_t>(rng()));
        } else if (pick < 4) {
            for (unsigned k = 200 + rng() % 2000; k > 0; --k) b.push_back(static_cast<uint8_t>(rng()));
        } else {
            const char* w = words[rng() % std::size(words)];
            b.insert(b.end(), w, w + std::strlen(w));
        }
    }
    b.resize(n);
    return b;
}
