// Decoding ahead: while the run does the file-system work of one entry of x,
// a worker thread decodes the next small entries into memory. It finds them
// by reading the archive file at its own offsets and parsing their headers;
// the run still reads and checks every header itself, and takes a decoded
// result only for exactly the entry it stands at. The worker prints nothing,
// asks nothing and touches no run-wide record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/header.h"
#include "host/host.h"

// What the worker learns of an entry from its local header: the format's
// fields of its basic header, and where the header and the data lie.
struct AheadHeader : BasicHeader {
    int64_t header_pos = 0;  // of the first id byte
    int64_t data_pos = 0;    // of the first data byte, after the extended headers
};
// The archive file as a worker reads it: by host_read_at, in pieces of at
// least piece_size bytes (the walk over the headers, so that the headers of
// many small entries cost one read) or of just the bytes asked for (the
// data of one entry, piece_size 0).
struct AheadFile {
    size_t piece_size = 65536;
    HostHandle handle = -1;
    int64_t size = 0;
    std::unique_ptr<uint8_t[]> piece;
    size_t capacity = 0;
    size_t filled = 0;  // bytes of the piece read, from piece_pos
    int64_t piece_pos = 0;
    // The count bytes at pos, valid until the next call; nullptr where the
    // file holds fewer or cannot be read.
    const uint8_t* bytes(int64_t pos, size_t count);
};
// Starts the worker on the open archive file from the local header at
// first_header, for a volume of file_size bytes whose entries are garbled
// (if at all) with password. Nothing happens where the host has no worker.
void ahead_start(HostHandle archive, int64_t first_header, int64_t file_size, const std::string& password,
                 bool keep_bytes = true);
// Stops the worker and lets go of what it decoded; before the archive file
// is closed, and on every way out of the run. Does nothing without one.
void ahead_stop();
// The worker's result for the context's entry (the current one), whose
// data starts at entry_start; nullptr when there is none. It stays valid
// until ahead_release_taken, which lets go of what it holds.
struct DecodeContext;
struct DecodedEntry;
const DecodedEntry* ahead_take(int64_t entry_start, const DecodeContext& ctx);
void ahead_release_taken();
