// Pieces of the POSIX file services shared by files.cpp (paths as the system
// resolves them) and output_tree.cpp (output below a directory, never through
// a link). Nothing outside src/host/posix includes this.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>

#include "host/host.h"
#include "host/posix/posix_host.h"

namespace posix_files {

// One attempt of a device operation: the fault seam is asked first, so that
// an injected fault fails the attempt as a real one would (-1, errno set).
template <class Call>
auto attempt_call(HostOp op, Call call) -> decltype(call()) {
    if (int e = host_injected_fault(op)) {
        errno = e;
        return -1;
    }
    return call();
}

// Device operations: a failed call that the user could mend goes to the retry
// dialogue; an interrupted one lets a pending Ctrl-Break act and is repeated.
// Every attempt asks the fault seam, so that an injected fault meets the same
// dialogue as a real one.
template <class Call>
auto device_call(HostOp op, bool is_write, const std::string& path, Call call) -> decltype(call()) {
    for (;;) {
        decltype(call()) r = attempt_call(op, call);
        if (r >= 0) return r;
        if (errno == EINTR) {
            if (host_break_pending()) host_act_on_break();
            continue;
        }
        int saved = errno;
        if (!host_device_error_retry(saved, is_write, path)) {
            errno = saved;
            return r;
        }
    }
}

// What the layer knows about an open handle, kept from its open to its close
// so that later questions about it need no system call.
enum class HandleKind { unknown, regular, char_device };
struct HandleRecord {
    std::string path;  // as opened, for the retry dialogue
    HandleKind kind = HandleKind::unknown;
    // A file this run created: it has no stored DOS attributes yet.
    bool created = false;
    mode_t mode = 0;  // permission bits when kind is regular
};
void remember_handle(int fd, const HandleRecord& record);
void forget_handle(int fd);
HandleRecord* handle_record(int fd);  // nullptr when the handle is not known

// DOS attributes kept in an extended attribute (posix_system::read_dos_byte).
// A file written to changes since its last backup: its archive bit is set.
void mark_written(int fd);
bool has_write_bits(mode_t mode);
// Whether a file of this status may be deleted: no directory, and not
// read-only (errno set when not).
bool may_delete(const struct stat& st);
// The DOS attributes of a file from its status and its stored byte (-1: none).
uint16_t dos_attributes_of(const struct stat& st, int stored);
void fill_info(const struct stat& st, int stored, HostFileInfo* info);

// Takes the sharing marks of this open and tells whether the sharing rules
// allow it.
bool sharing_allows(int fd, HostAccess access, HostShare share);

// DOS date-time (local time) and host time. Neither reads the time-zone
// file again once the first conversion has read it.
time_t local_time_of(uint32_t dos);
uint32_t dos_time_of(time_t t);

// The DOS device names: 0 none, 1 CON, 2 one of the others.
int device_kind(const std::string& path);
int open_device(int kind, HostAccess access);

}  // namespace posix_files
