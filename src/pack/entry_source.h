// The data of one entry as the packer stores it, read in pieces: a regular
// file's bytes (for a text entry with CR LF read as LF and ending at a
// Ctrl-Z, as a DOS text-mode read gives them), or a symbolic link's target
// text. Reading can start over at any position it reported, so a part of an
// entry can be read again.
//
// A file is read up to the size the walk saw, never further: a file that
// grows while it is read is packed at that size, and one that ends sooner
// ends sooner. changed() then says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/input_tree.h"

class EntrySource {
public:
    EntrySource() = default;
    ~EntrySource();
    EntrySource(const EntrySource&) = delete;
    EntrySource& operator=(const EntrySource&) = delete;

    // Opens the entry's data. The file must still be a regular file of at
    // most max_entry_size bytes; it is opened without following a link
    // (unless follow_links) and without blocking, so a file swapped for a
    // FIFO since the walk cannot hang the run. false with error set.
    bool open(const PackEntry& entry, bool follow_links, std::string* error);
    // Up to count bytes into out; 0 at the end of the data, -1 on a read
    // error (error set).
    int64_t read(uint8_t* out, size_t count, std::string* error);
    // Where in the file the next byte that read gives comes from: a
    // position restart accepts.
    uint64_t raw_position() const { return raw_base_ + pos_; }
    // Reads on from raw_position r, as if the data began there.
    void restart(uint64_t raw);
    // The file was found longer, or shorter, than the walk saw it.
    bool changed() const { return changed_; }

private:
    bool fill(std::string* error);  // more file bytes behind pos_; false at the end

    int fd_ = -1;
    bool text_ = false;
    bool text_ended_ = false;     // a Ctrl-Z was read
    std::string literal_;         // a link's target
    std::vector<uint8_t> buffer_;
    uint64_t raw_base_ = 0;       // file offset of buffer_[0]
    size_t pos_ = 0, end_ = 0;    // unread bytes: buffer_[pos_, end_)
    bool at_eof_ = false;
    uint64_t limit_ = 0;          // the file size the walk saw
    bool changed_ = false;
};
