#include "pack/multivolume.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "format/crc32.h"
#include "format/format.h"
#include "format/volume_name.h"
#include "pack/os.h"

namespace {

constexpr size_t write_buffer_size = size_t{1} << 20;

// The files being written, for a signal handler that must not allocate:
// plain arrays, a count published after each name is complete.
constexpr int max_registered = 101;
char registered_names[max_registered][4096];
std::atomic<int> registered_count{0};

// The count goes up only after the name is copied, so a signal in between never sees half a name.
// A name that does not fit is left out here, but the destructor still removes its file.
void register_output(const std::string& name) {
    int n = registered_count.load();
    if (n >= max_registered || name.size() >= sizeof registered_names[0]) return;
    std::memcpy(registered_names[n], name.c_str(), name.size() + 1);
    registered_count.store(n + 1);
}

// Reads errno, so it must be called before anything else can change it.
std::string reason(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

// The file a volume named name is to become: name itself, or the file a
// symbolic link of that name points to, so that the link stays a link.
std::string destination_of(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(name, ec))) return name;
    fs::path target = fs::canonical(name, ec);
    return ec ? name : target.string();
}

// A name beside destination that nobody else uses: ".NAME.PID-N.tmp".
std::string temporary_beside(const std::string& destination, int attempt) {
    namespace fs = std::filesystem;
    fs::path path(destination);
    static int counter = 0;
    std::string leaf(1, '.');
    leaf += path.filename().string();
    leaf += '.';
    leaf += std::to_string(::getpid());
    leaf += '-';
    leaf += std::to_string(counter++);
    leaf += '-';
    leaf += std::to_string(attempt);
    leaf += ".tmp";
    return (path.parent_path() / leaf).string();
}

}  // namespace

void remove_unfinished_outputs() {
    int n = registered_count.load();
    for (int i = 0; i < n; ++i) ::unlink(registered_names[i]);
}

VolumeWriter::VolumeWriter(const std::string& output, int64_t volume_size, const std::string& stub)
    : output_(output), volume_size_(volume_size), stub_(stub) {}

VolumeWriter::~VolumeWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!finished_)
        for (const Made& m : made_)
            if (!m.temporary.empty()) ::unlink(m.temporary.c_str());
    registered_count.store(0);
}

// Keeps only the first failure, since later ones tend to follow from it. Returns false so that
// callers can return its result directly.
bool VolumeWriter::fail(const std::string& what) {
    if (failure_.empty()) failure_ = reason(what, number_ == 0 ? output_ : volume_file_name(output_, number_));
    return false;
}

bool VolumeWriter::open_volume(std::string* error) {
    std::string name = number_ == 0 ? output_ : volume_file_name(output_, number_);
    Made made{"", destination_of(name)};
    struct stat old;
    const bool exists = ::stat(made.destination.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode)) {
        // A device or a FIFO: written to as it is, nothing to keep.
        fd_ = pack_os::open_for_writing(made.destination);
    } else if (exists && S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        fd_ = -1;
    } else {
        for (int attempt = 0; attempt < 100; ++attempt) {
            made.temporary = temporary_beside(made.destination, attempt);
            // Read and written: the volume check is read back once the volume is complete.
            fd_ = pack_os::create_new(made.temporary, 0666, true);
            if (fd_ >= 0 || errno != EEXIST) break;
        }
        if (fd_ >= 0) {
            register_output(made.temporary);
            // The new file keeps the permissions of the one it replaces.
            if (exists) pack_os::set_mode(fd_, static_cast<unsigned>(old.st_mode & 07777));
        }
    }
    if (fd_ < 0) {
        *error = reason("cannot create", name);
        return false;
    }
    made_.push_back(made);
    struct stat st;
    if (pack_os::status_identifies_files && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
        temporaries_.push_back({st.st_dev, st.st_ino});
    if (pack_os::status_identifies_files && exists && S_ISREG(old.st_mode)) replaced_.push_back({old.st_dev, old.st_ino});
    // The volume check is read back from the file once it is complete: an
    // output that is no regular file gets none.
    volume_check_ = volume_check_asked_ && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    file_pos_ = 0;
    buffer_.clear();
    return true;
}

bool VolumeWriter::create(std::string* error) {
    if (!open_volume(error)) return false;
    if (stub_.empty()) return true;
    int in = pack_os::open_for_reading(stub_);
    if (in < 0) {
        *error = reason("cannot read the module", stub_);
        return false;
    }
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = reason("cannot read the module", stub_);
            ::close(in);
            return false;
        }
        if (n == 0) break;
        if (!write(chunk, static_cast<size_t>(n))) break;
    }
    ::close(in);
    module_bytes_ = position();
    // A self-extractor is a program.
    pack_os::set_mode(fd_, 0755);
    if (!failure_.empty()) *error = failure_;
    return failure_.empty();
}

Bytes VolumeWriter::main_header(bool continues, uint64_t length, uint32_t crc) const {
    HeaderFields m = main_;
    if (continues) m.flags |= flag_volume;
    ArchiveRecord r;
    // The comment (with a built-in switch line, if any) and the startup
    // program belong to the first volume; later volumes would only show the
    // comment again.
    if (number_ == 0) r = record_;
    else m.comment.clear();
    r.has_volume_check = volume_check_;
    r.volume_length = length;
    r.volume_crc = crc;
    if (r.has_volume_check || !r.program.empty()) m.extended_headers.push_back(build_archive_record(r));
    return encode_header(m);
}

bool VolumeWriter::begin_archive(const HeaderFields& main, const ArchiveRecord& record, bool volume_check,
                                 std::string* error) {
    main_ = main;
    record_ = record;
    volume_check_asked_ = volume_check;
    struct stat st;
    volume_check_ = volume_check && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    main_pos_ = position();
    write(main_header(false, 0, 0));
    entries_start_ = position();
    if (!failure_.empty()) *error = failure_;
    return failure_.empty();
}

int64_t VolumeWriter::room() const {
    if (volume_size_ <= 0) return INT64_MAX / 2;
    // A volume of 1000 bytes at position 900 with a 20-byte end marker has 80 left. The result is
    // negative if the module alone exceeds the volume size.
    return volume_size_ - static_cast<int64_t>(position() + end_marker().size());
}

bool VolumeWriter::flush() {
    size_t done = 0;
    while (done < buffer_.size()) {
        ssize_t n = pack_os::write_at(fd_, buffer_.data() + done, buffer_.size() - done, static_cast<int64_t>(file_pos_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return fail("cannot write");
        }
        done += static_cast<size_t>(n);
    }
    file_pos_ += buffer_.size();
    buffer_.clear();
    return true;
}

bool VolumeWriter::write(const uint8_t* data, size_t size) {
    if (!failure_.empty()) return false;
    // After this flush the buffer is empty, so a block larger than the buffer can take its place
    // below and go out at once.
    if (buffer_.size() + size > write_buffer_size && !flush()) return false;
    if (size > write_buffer_size) {
        buffer_.assign(data, data + size);
        return flush();
    }
    buffer_.insert(buffer_.end(), data, data + size);
    return true;
}

bool VolumeWriter::patch(uint64_t position, const Bytes& bytes) {
    if (!failure_.empty()) return false;
    if (position >= file_pos_) {
        std::memcpy(buffer_.data() + (position - file_pos_), bytes.data(), bytes.size());
        return true;
    }
    if (!flush()) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pack_os::write_at(fd_, bytes.data() + done, bytes.size() - done, static_cast<int64_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write");
        done += static_cast<size_t>(n);
    }
    return true;
}

// The position must not lie beyond the current end.
bool VolumeWriter::cut(uint64_t position) {
    if (!failure_.empty()) return false;
    if (position >= file_pos_) {
        buffer_.resize(position - file_pos_);
        return true;
    }
    buffer_.clear();
    file_pos_ = position;
    if (::ftruncate(fd_, static_cast<off_t>(position)) != 0) return fail("cannot write");
    return true;
}

// Writes the end marker and the volume's final main header: its flag, and
// the volume check over the bytes from the end of the main header to the end
// of the marker, read back from the file (entries were rewritten in place).
bool VolumeWriter::seal_volume(bool continues) {
    if (!write(end_marker()) || !flush()) return false;
    uint64_t length = 0;
    uint32_t crc = 0;
    if (volume_check_) {
        Bytes chunk(write_buffer_size);
        uint32_t reg = crc32_start_register;
        for (uint64_t at = entries_start_; at < file_pos_;) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), file_pos_ - at));
            ssize_t n = pack_os::read_at(fd_, chunk.data(), want, static_cast<int64_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = EIO;
                return fail("cannot read back");
            }
            reg = crc32_continue(reg, chunk.data(), static_cast<size_t>(n));
            at += static_cast<uint64_t>(n);
        }
        length = file_pos_ - entries_start_;
        crc = reg ^ 0xFFFFFFFFu;
    }
    return patch(main_pos_, main_header(continues, length, crc));
}

bool VolumeWriter::close_volume(bool continues, std::string* error) {
    seal_volume(continues);
    if (failure_.empty() && ::close(fd_) != 0) fail("cannot write");
    fd_ = -1;
    closed_bytes_ += file_pos_;
    if (!failure_.empty()) *error = failure_;
    return failure_.empty();
}

bool VolumeWriter::next_volume(std::string* error) {
    if (number_ == 99) {
        *error = "more than 100 volumes: choose a larger volume size";
        return false;
    }
    if (!close_volume(true, error)) return false;
    ++number_;
    if (!open_volume(error)) return false;
    main_pos_ = 0;
    write(main_header(false, 0, 0));
    entries_start_ = position();
    if (!failure_.empty()) *error = failure_;
    return failure_.empty();
}

bool VolumeWriter::finish(std::string* error) {
    if (!close_volume(false, error)) return false;
    // Every volume is complete: each one takes its place now.
    for (Made& m : made_) {
        if (m.temporary.empty()) continue;
        std::error_code ec;
        std::filesystem::rename(m.temporary, m.destination, ec);
        if (ec) {
            *error = "cannot create '" + m.destination + "': " + ec.message();
            return false;
        }
        m.temporary.clear();
    }
    finished_ = true;
    return true;
}

uint64_t VolumeWriter::archive_bytes() const {
    // With a 5000-byte module and closed volumes of 20000 and 8000 bytes this gives 23000. An open
    // volume counts up to its current position.
    return closed_bytes_ + (fd_ >= 0 ? position() : 0) - module_bytes_;
}
