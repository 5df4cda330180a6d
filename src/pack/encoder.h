// The encoder of methods 1 to 3: LZ77 within the 26624-byte window, blocks
// of literals, lengths and distances with optimal Huffman codes of at most 16
// bits. Method 1 compresses most, method 3 is fastest.
//
// An entry's data may be encoded in segments, each on its own (in parallel,
// say) and joined afterwards: a segment is encoded with the 26624 bytes
// before it as a dictionary that matches may reach into, and it produces
// whole blocks, so the bit streams of consecutive segments, joined bit for
// bit, decode as one entry. The output depends only on the bytes, the method
// and the segment boundaries.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/bit_stream.h"

// Appends the bits of `from` to `to`, bit-exactly.
void append_bits(BitStream& to, const BitStream& from);

// How many bytes before a segment its encoding can use: the window.
constexpr size_t segment_priming = 26624;

// The size of an entry's segments while much of it is left.
constexpr size_t default_segment_size = size_t{2} << 20;
// Entries of at least this size end in smaller segments, down to
// least_segment_size.
constexpr uint64_t tapered_entry_size = uint64_t{32} << 20;
constexpr size_t least_segment_size = size_t{1} << 20;

// The size of the next segment of an entry of entry_size bytes when `left`
// of them are still to be read. The threads finish an entry only when its
// last segment is done, so a large entry's last segments are small enough
// for the threads to end close together: a sixteenth of what is left, once
// that is less than default_segment_size, and at least least_segment_size.
// Each segment costs its own codes and the priming of its dictionary; an
// entry too short to keep many threads busy for long keeps the full size.
inline size_t next_segment_size(uint64_t left, uint64_t entry_size) {
    uint64_t size = entry_size < tapered_entry_size ? default_segment_size
                                                    : std::clamp<uint64_t>(left / 16, least_segment_size, default_segment_size);
    return static_cast<size_t>(std::min(left, size));
}

// The tables and buffers of one encoding at a time, for one method; its
// memory does not grow with the input. Reusable from one segment to the
// next, one thread at a time.
struct SegmentEncoder;
struct SegmentEncoderFree {
    void operator()(SegmentEncoder* e) const;
};
using SegmentEncoderPtr = std::unique_ptr<SegmentEncoder, SegmentEncoderFree>;
// For a compressed method of the table (format/methods.h); any other number
// throws std::invalid_argument.
SegmentEncoderPtr make_segment_encoder(int method);

// Encodes data[0, size) and appends its blocks to out. The `prime` bytes
// before data (data - prime to data - 1; at most segment_priming are used)
// are the dictionary: they are not encoded. Matches never reach before
// data - prime.
void encode_segment(SegmentEncoder& encoder, const uint8_t* data, size_t prime, size_t size, BitStream& out);

// The entry in segments of segment_size bytes, each primed with the bytes
// before it, joined: the serial form of a parallel encode.
BitStream encode_segmented(const uint8_t* data, size_t size, int method, size_t segment_size);

// An entry's compressed data, in the segments of next_segment_size.
std::vector<uint8_t> encode_method(const uint8_t* data, size_t size, int method);
