// The segment interface of the encoder: priming, the method's parser, and
// joining the bit streams of segments.
#include "pack/encoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "format/bits.h"
#include "format/methods.h"
#include "pack/bit_writer.h"
#include "pack/encoder_internal.h"

// Every method of the table has its case in the switch of encode_segment:
// a method added to the table and missed there stops the build.
#pragma GCC diagnostic error "-Wswitch"

namespace {

// The parsers count positions in 32 bits; a longer segment goes in pieces
// of this size, each primed with the one before.
constexpr size_t piece_size = size_t{1} << 30;

}  // namespace

void SegmentEncoderFree::operator()(SegmentEncoder* e) const { delete e; }

SegmentEncoderPtr make_segment_encoder(int method) {
    // Stored data is copied, never encoded; a number outside the table has
    // no encoder at all.
    if (!method_compressed(method)) throw std::invalid_argument("no encoder for method " + std::to_string(method));
    SegmentEncoderPtr e(new SegmentEncoder);
    e->method = method;
    return e;
}

void encode_segment(SegmentEncoder& encoder, const uint8_t* data, size_t prime, size_t size, BitStream& out) {
    if (size == 0) return;
    // Room for about the worst case, literals of 9 bits, so that the
    // stream rarely moves while it grows.
    out.bytes.reserve(out.bytes.size() + size + size / 8 + 4096);
    BitWriter w = open_bits(out);
    for (size_t at = 0; at < size; at += piece_size) {
        size_t dictionary = std::min(at + prime, segment_priming);
        const uint8_t* base = data + at - dictionary;
        uint32_t begin = static_cast<uint32_t>(dictionary);
        uint32_t end = static_cast<uint32_t>(dictionary + std::min(piece_size, size - at));
        switch (method_of(encoder.method)) {
        case Method::best: encode_optimal(encoder, base, begin, end, w); break;
        case Method::normal: encode_lazy(encoder, base, begin, end, w); break;
        case Method::fastest: encode_greedy(encoder, base, begin, end, w); break;
        case Method::stored: break;  // no encoder is made for it
        }
    }
    close_bits(w);
}

void append_bits(BitStream& to, const BitStream& from) {
    if (from.bit_count == 0) return;
    unsigned shift = static_cast<unsigned>(to.bit_count & 7);
    if (shift == 0) {
        to.bytes.resize(static_cast<size_t>(to.bit_count >> 3));
        to.bytes.insert(to.bytes.end(), from.bytes.begin(), from.bytes.end());
        to.bit_count += from.bit_count;
        return;
    }
    // Every byte of `from` splits over the partial last byte of `to` and a
    // new one; eight bytes at a time as one big-endian word while whole words
    // remain, then byte by byte.
    size_t at = static_cast<size_t>(to.bit_count >> 3);
    uint64_t total = to.bit_count + from.bit_count;
    to.bytes.resize(static_cast<size_t>((total + 7) >> 3));
    uint8_t* p = to.bytes.data() + at;
    const uint8_t* q = from.bytes.data();
    size_t count = from.bytes.size();
    unsigned carry = p[0];
    size_t i = 0;
    for (; i + 8 <= count && at + i + 9 <= to.bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, q + i, 8);
        word = byte_swap64(word);
        uint64_t out = uint64_t{carry} << 56 | word >> shift;
        out = byte_swap64(out);
        std::memcpy(p + i, &out, 8);
        carry = static_cast<unsigned>(word << (8 - shift)) & 0xFFu;
    }
    if (at + i < to.bytes.size()) p[i] = static_cast<uint8_t>(carry);
    for (; i < count; ++i) {
        unsigned b = q[i];
        p[i] = static_cast<uint8_t>(carry | b >> shift);
        carry = (b << (8 - shift)) & 0xFFu;
        if (at + i + 1 < to.bytes.size()) p[i + 1] = static_cast<uint8_t>(carry);
    }
    to.bit_count = total;
}

BitStream encode_segmented(const uint8_t* data, size_t size, int method, size_t segment_size) {
    // Each segment goes straight behind the one before: a segment's writer
    // takes the stream's partial last byte back, so the bits join exactly as
    // append_bits joins separately encoded segments, without the copy. The
    // room reserved up front spares the segments their own reallocations.
    BitStream all;
    all.bytes.reserve(size + size / 8 + 4096 * (size / segment_size + 2));
    SegmentEncoderPtr encoder = make_segment_encoder(method);
    for (size_t at = 0; at < size; at += segment_size)
        encode_segment(*encoder, data + at, std::min(at, segment_priming), std::min(segment_size, size - at), all);
    return all;
}

std::vector<uint8_t> encode_method(const uint8_t* data, size_t size, int method) {
    BitStream all;
    all.bytes.reserve(size + size / 8 + 4096 * (size / least_segment_size + 2));
    SegmentEncoderPtr encoder = make_segment_encoder(method);
    for (size_t at = 0, step = 0; at < size; at += step) {
        step = next_segment_size(size - at, size);
        encode_segment(*encoder, data + at, std::min(at, segment_priming), step, all);
    }
    return std::move(all.bytes);
}
