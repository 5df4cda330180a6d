/*
 * Walks an archive's headers to find its exact extent, then builds a new file from the module and
 * that range of bytes. restub_file gets the end from archive_end before it opens the module or
 * creates any output, so an archive that does not parse leaves nothing on disk. Both copies go
 * through copy_range, which reads at explicit offsets but appends at the output's current
 * position, so the module has to be copied first. The first error text skips the later steps and
 * decides between rename and removal.
 */
#include "pack/restub.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "format/crc32.h"
#include "format/format.h"
#include "format/little_endian.h"
#include "pack/os.h"

namespace {

// Loops because a read may return fewer bytes than asked. Reaching the end of the file before
// count bytes is a failure, not a short success.
bool read_exactly(int fd, void* buffer, size_t count, int64_t offset) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        ssize_t n = pack_os::read_at(fd, p, count, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// Copies count bytes of in from offset to out; false on a failed read or
// write (*write_failed tells which).
bool copy_range(int in, int64_t offset, int64_t count, int out, bool* write_failed) {
    std::vector<uint8_t> chunk(size_t{1} << 20);
    // One 1 MiB buffer serves any length: with full reads, 2.5 MiB goes as 1, 1 and 0.5 MiB.
    while (count > 0) {
        size_t want = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(chunk.size())));
        ssize_t n = pack_os::read_at(in, chunk.data(), want, offset);
        if (n < 0 && errno == EINTR) continue;
        // An early end of file fails too. *write_failed stays as the caller set it, so it must
        // start out false.
        if (n <= 0) return false;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, chunk.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *write_failed = true;
                return false;
            }
            done += w;
        }
        offset += n;
        count -= n;
    }
    return true;
}

}  // namespace

int64_t archive_end(int fd, int64_t archive_start, int64_t file_size) {
    int64_t at = archive_start;
    for (bool main = true;; main = false) {
        uint8_t head[4];
        if (at + 4 > file_size || !read_exactly(fd, head, 4, at)) return -1;
        if (head[0] != header_id_first || head[1] != header_id_second) return -1;
        // Little-endian size of the basic header: bytes 2C 01 give 300, and at later moves on by
        // 304, the header and its CRC-32.
        const unsigned size = static_cast<unsigned>(head[2] | head[3] << 8);
        at += 4;
        // Size 0 is the end marker, and the end is just after these four bytes. In place of the
        // main header it means there is no archive.
        if (size == 0) return main ? -1 : at;
        if (size > max_basic_size) return -1;
        std::vector<uint8_t> basic(size + 4);
        if (!read_exactly(fd, basic.data(), basic.size(), at)) return -1;
        if (le32(basic.data() + size) != crc32_of(basic.data(), size)) return -1;
        at += size + 4;
        // Extended headers form a chain that a zero size word ends. A word of 10 moves at by 2 and
        // then 14, as four more bytes follow the counted ones.
        for (;;) {
            uint8_t word[2];
            if (!read_exactly(fd, word, 2, at)) return -1;
            at += 2;
            const unsigned ext = static_cast<unsigned>(word[0] | word[1] << 8);
            if (ext == 0) break;
            at += ext + 4;
        }
        if (!main && size >= 16) at += le32(basic.data() + 12);  // the entry's data
        if (at > file_size) return -1;
    }
}

std::string restub_file(const std::string& input, int64_t archive_start, const std::string& stub,
                        const std::string& output) {
    int in = pack_os::open_for_reading(input);
    if (in < 0) return "cannot open '" + input + "': " + std::strerror(errno);
    struct stat st;
    // A failed fstat gives -1, which archive_end rejects at its first bounds check.
    const int64_t size = ::fstat(in, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    const int64_t end = archive_end(in, archive_start, size);
    if (end < 0) {
        ::close(in);
        return "the archive in '" + input + "' is damaged or cut short: its headers do not lead to its end";
    }
    int module = -1;
    if (!stub.empty()) {
        module = pack_os::open_for_reading(stub);
        if (module < 0) {
            ::close(in);
            return "cannot read the module '" + stub + "': " + std::strerror(errno);
        }
    }
    namespace fs = std::filesystem;
    fs::path target(output);
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += ".restub-";
    hidden += std::to_string(::getpid());
    // Staying in the target's directory keeps the rename within one file system. For output
    // dir/a.exe and process 42 the name is dir/.a.exe.restub-42.
    const fs::path temporary = target.parent_path() / hidden;
    const std::string temporary_name = temporary.string();
    std::string error;
    int out = pack_os::create_new(temporary_name, 0755, false);
    if (out < 0) {
        error = "cannot write '" + temporary_name + "': " + std::strerror(errno);
    } else {
        bool write_failed = false;
        struct stat ms;
        if (module >= 0 && (::fstat(module, &ms) != 0 ||
                            !copy_range(module, 0, static_cast<int64_t>(ms.st_size), out, &write_failed)))
            error = write_failed ? "cannot write '" + output + "': " + std::strerror(errno)
                                 : "cannot read the module '" + stub + "'";
        if (error.empty() && !copy_range(in, archive_start, end - archive_start, out, &write_failed))
            error = write_failed ? "cannot write '" + output + "': " + std::strerror(errno)
                                 : "cannot read '" + input + "'";
        pack_os::set_mode(out, 0755);
        // Closing can report a delayed write error, so it is checked before the rename; an earlier
        // error text is kept.
        if (::close(out) != 0 && error.empty()) error = "cannot write '" + output + "': " + std::strerror(errno);
        std::error_code ec;
        if (error.empty()) {
            fs::rename(temporary, target, ec);
            if (ec) error = "cannot write '" + output + "': " + ec.message();
        }
        if (!error.empty()) fs::remove(temporary, ec);
    }
    if (module >= 0) ::close(module);
    ::close(in);
    return error;
}
