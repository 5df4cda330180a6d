/*
 * Serves one entry's data from a single buffer. For a link, open puts the whole target there and
 * leaves fd_ at -1, which read and restart take as the sign of a link. For a file, open only
 * prepares the descriptor, and read calls fill whenever the buffer runs out. The sum raw_base_ +
 * pos_ is the file offset of the next unread byte, so fill must move both together.
 */
#include "pack/entry_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "format/format.h"
#include "pack/os.h"

namespace {

constexpr size_t read_chunk = size_t{256} << 10;

std::string reason_for(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

EntrySource::~EntrySource() {
    if (fd_ >= 0) ::close(fd_);
}

bool EntrySource::open(const PackEntry& entry, bool follow_links, std::string* error) {
    text_ = entry.fields.file_type == type_text;
    if (entry.is_link) {
        literal_ = entry.link_target;
        buffer_.assign(literal_.begin(), literal_.end());
        end_ = buffer_.size();
        at_eof_ = true;
        return true;
    }
    fd_ = pack_os::open_input(entry.source, follow_links);
    if (fd_ < 0) {
        *error = reason_for("cannot open", entry.source);
        return false;
    }
    struct stat st;
    // The descriptor is examined, not the path, so these checks hold for the very file that is
    // read, even if the path names another one by now.
    if (::fstat(fd_, &st) != 0) {
        *error = reason_for("cannot open", entry.source);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "skipping '" + entry.source + "': no longer a regular file";
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > max_entry_size) {
        *error = "skipping '" + entry.source + "': larger than 4 GiB, the most one entry can hold";
        return false;
    }
    limit_ = entry.size;
    // The extra byte is for a CR that fill carries over: a whole chunk still fits behind it.
    buffer_.resize(read_chunk + 1);
    return true;
}

void EntrySource::restart(uint64_t raw) {
    // A Ctrl-Z met earlier may lie behind the new position, so the text may go on again.
    text_ended_ = false;
    if (fd_ < 0) {
        pos_ = static_cast<size_t>(raw);
        return;
    }
    raw_base_ = raw;
    pos_ = end_ = 0;
    at_eof_ = false;
}

bool EntrySource::fill(std::string* error) {
    if (at_eof_) return false;
    // Keep what is unread (a CR waiting for its next byte) in front.
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    raw_base_ += pos_;
    end_ -= pos_;
    pos_ = 0;
    const uint64_t at = raw_base_ + end_;
    if (at >= limit_) {
        // The walk's size is reached: one byte more tells whether the file
        // has grown since; that byte is not taken.
        uint8_t probe;
        ssize_t n;
        do n = pack_os::read_at(fd_, &probe, 1, static_cast<int64_t>(at));
        while (n < 0 && errno == EINTR);
        if (n > 0) changed_ = true;
        at_eof_ = true;
        return false;
    }
    const size_t room = static_cast<size_t>(std::min<uint64_t>(buffer_.size() - end_, limit_ - at));
    for (;;) {
        ssize_t n = pack_os::read_at(fd_, buffer_.data() + end_, room, static_cast<int64_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            changed_ = true;  // it ends before the size the walk saw
            at_eof_ = true;
        }
        end_ += static_cast<size_t>(n);
        return n > 0;
    }
}

int64_t EntrySource::read(uint8_t* out, size_t count, std::string* error) {
    size_t got = 0;
    while (got < count && !text_ended_) {
        if (pos_ == end_) {
            error->clear();
            // fill returns false both at the end and on failure; only a non-empty error tells them
            // apart, hence the clearing before the call.
            if (fd_ < 0 || !fill(error)) {
                if (!error->empty()) return -1;
                break;
            }
        }
        if (!text_) {
            size_t n = std::min(count - got, end_ - pos_);
            std::memcpy(out + got, buffer_.data() + pos_, n);
            got += n;
            pos_ += n;
            continue;
        }
        uint8_t c = buffer_[pos_];
        // The Ctrl-Z stays unread: restarting at the position reported here meets it again and
        // ends at once.
        if (c == 0x1A) {
            text_ended_ = true;
            break;
        }
        if (c == '\r') {
            // Whether a LF follows decides; the CR stays unread until then.
            if (pos_ + 1 == end_) {
                error->clear();
                // fill moves the CR to the front, and the loop looks at it again with its
                // successor. At the end of the data it is stored as it is. CR CR LF comes out as
                // CR LF: only the CR right before the LF is dropped.
                if (fd_ >= 0 && fill(error)) continue;
                if (!error->empty()) return -1;
            } else if (buffer_[pos_ + 1] == '\n') {
                ++pos_;
                continue;
            }
        }
        out[got++] = c;
        ++pos_;
    }
    return static_cast<int64_t>(got);
}
