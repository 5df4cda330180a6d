// The decoding context: everything that decoding one entry reads and
// changes, handed to every step of it (the stored copy, the bit inputs, the
// decoder, the sink, the progress indicator). The run makes one from its
// records for each entry it tests or extracts and takes the remaining size
// back afterwards; the worker that decodes ahead makes one over the bytes it
// read, with no stream at all. Nothing that decoding changes lives anywhere
// else.
#pragma once

#include <cstddef>
#include <cstdint>

struct Stream;  // host/stream.h

// The state of the byte-at-a-time bit input (decode/bit_reader.h).
struct BitReader {
    uint16_t bit_buffer;
    uint8_t pending_byte;
    uint8_t pending_count;
    uint32_t missing;  // bytes taken that are not the entry's data (past its size or the file's end)
};

struct DecodeContext {
    // The entry as its local header describes it.
    uint32_t original_size = 0;
    int16_t method = 0;
    bool has_data = false;    // a binary or a text entry: the kinds with data to decode
    bool strip_bit_8 = false;  // text from another system: the eighth bit is cleared on the way out

    // The input: the entry's data from the archive stream, or from memory
    // (memory_left bytes at memory, then the end of the file). The count of
    // data bytes left goes down as they are taken and never below zero.
    Stream* archive = nullptr;
    const uint8_t* memory = nullptr;
    size_t memory_left = 0;
    bool from_memory = false;
    int32_t compressed_left = 0;

    // Ungarbling: each byte is XORed with (modifier + the password character
    // at cursor) mod 256; the cursor goes round the password.
    bool garbled = false;
    uint8_t modifier = 0;
    const char* password = "";  // outlives the decoding
    size_t cursor = 0;

    // The byte-at-a-time bit input, where the reference decoder reads.
    BitReader bits{};

    // Where decoded bytes go: a stream, or none when testing. Their CRC goes
    // into the run-wide register (format/crc32.h).
    Stream* sink = nullptr;

    // The progress indicator (-i levels 0 to 3) and the debug reports.
    int progress_mode = 0;
    int32_t progress_total = 0;
    int32_t progress_last = 0;
    bool report_ticks = false;   // -&t
    bool report_memory = false;  // -&v

    // The wait before the message of a garbled entry's bad data.
    void (*pause)(int seconds) = nullptr;
};

// The context of the current entry, from the run's records: the header just
// read, the settings, the archive stream and the sink. The garble cursor
// starts at the password's start.
DecodeContext entry_decode_context();
