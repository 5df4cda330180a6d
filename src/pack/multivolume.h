// The files an archive is written to, streamed: the first volume is the
// self-extractor (or a plain archive), later volumes are named after it with
// its last two characters replaced by 01, 02, ... Every volume is a main
// header (flag 0x04 when another volume follows), entries and the end
// marker. With no volume size there is one volume of any size.
//
// Every volume that is, or replaces, a regular file is written under a
// temporary name in the folder of its destination and renamed into place
// only when the whole set is done: a run that fails leaves what was there
// as it was. A destination reached through a symbolic link is the file the
// link points to (the link stays). Other outputs (/dev/null, a FIFO) are
// written in place.
//
// Each volume's main header carries the archive record (format/
// archive_record.h): the first one with the startup program, if any, and
// every one, when the volume is a regular file, the volume check: the length
// and CRC-32 of what follows the main header, filled in when the volume is
// complete.
//
// Bytes already written in the current volume can be rewritten in place (a
// local header once its sizes and CRC are known) or cut off (an entry stored
// after all), so nothing is held in memory but a write buffer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/archive_record.h"
#include "pack/archive_writer.h"

class VolumeWriter {
public:
    // volume_size 0: one volume. stub "": no module in front.
    VolumeWriter(const std::string& output, int64_t volume_size, const std::string& stub);
    // Removes every temporary it made unless finish() succeeded.
    ~VolumeWriter();
    VolumeWriter(const VolumeWriter&) = delete;
    VolumeWriter& operator=(const VolumeWriter&) = delete;

    // Creates the first volume and writes the module in front. The main
    // header comes with begin_archive, once its fields are known.
    bool create(std::string* error);
    // The files the walk must never read: the temporaries being written,
    // and the files the volumes will replace.
    const std::vector<std::pair<dev_t, ino_t>>& temporaries() const { return temporaries_; }
    const std::vector<std::pair<dev_t, ino_t>>& replaced() const { return replaced_; }
    // record: the startup program for the first volume's record; with
    // volume_check each volume's record also gets its volume check.
    bool begin_archive(const HeaderFields& main, const ArchiveRecord& record, bool volume_check, std::string* error);

    // Bytes that may still be written in this volume, its end marker kept
    // aside (as good as unlimited with one volume).
    int64_t room() const;
    // Nothing but the main header in this volume yet.
    bool volume_empty() const { return position() == entries_start_; }
    uint64_t position() const { return file_pos_ + buffer_.size(); }

    bool write(const uint8_t* data, size_t size);
    bool write(const Bytes& bytes) { return write(bytes.data(), bytes.size()); }
    // Rewrites bytes of the current volume at an earlier position.
    bool patch(uint64_t position, const Bytes& bytes);
    // Drops everything of the current volume from position on.
    bool cut(uint64_t position);
    // Ends this volume (another one follows) and begins the next.
    bool next_volume(std::string* error);
    // Ends the last volume; the set is then complete.
    bool finish(std::string* error);

    const std::string& failure() const { return failure_; }
    uint64_t archive_bytes() const;  // everything written but the module

private:
    bool flush();
    bool open_volume(std::string* error);
    bool close_volume(bool continues, std::string* error);
    bool fail(const std::string& what);
    // The main header of the current volume, its volume check as given.
    Bytes main_header(bool continues, uint64_t length, uint32_t crc) const;
    bool seal_volume(bool continues);

    std::string output_;
    int64_t volume_size_;
    std::string stub_;
    HeaderFields main_;
    ArchiveRecord record_;
    bool volume_check_ = false;  // asked for, and the volume is a regular file
    bool volume_check_asked_ = false;
    int number_ = 0;  // 0: the first volume; later ones 1..99
    int fd_ = -1;
    uint64_t file_pos_ = 0;       // bytes of the current volume in the file
    uint64_t main_pos_ = 0;       // where its main header is
    uint64_t entries_start_ = 0;  // where its entries begin
    Bytes buffer_;
    // Each volume made so far: its temporary ("" when written in place) and
    // the file it becomes.
    struct Made {
        std::string temporary, destination;
    };
    std::vector<Made> made_;
    bool finished_ = false;
    std::string failure_;
    uint64_t module_bytes_ = 0, closed_bytes_ = 0;
    std::vector<std::pair<dev_t, ino_t>> temporaries_, replaced_;
};

// Removes the temporaries of every unfinished VolumeWriter; safe in a
// signal handler.
void remove_unfinished_outputs();
