// What the POSIX host needs beyond POSIX: calls each system spells its own
// way or has alone. The files of src/host/posix/ call these; a folder per
// system defines them (src/host/linux/ for Linux), so that another system
// is one more folder. Nothing outside the host includes this.
#pragma once

#include <sys/types.h>

#include <string>

namespace posix_system {

// The DOS attribute byte of a file, kept in an extended attribute of the
// user's name space (on Linux user.dos.attributes). The reads give true and
// the byte when the file has one; the writes give 0, or -1 with errno set
// (EACCES where only the owner's write bit would let it be written, ENOTSUP
// and the like where the file system keeps no such attributes).
bool read_dos_byte(int fd, unsigned char* value);
bool read_dos_byte_of_path(const char* path, unsigned char* value);
int write_dos_byte(int fd, unsigned char value);
int write_dos_byte_of_path(const char* path, unsigned char value);

// Whether the directory has a default access list: files made in it then
// take their permissions from that list, not from the mode asked for.
bool has_default_acl(int directory_fd);

// Record locks that belong to the open file description, not the process:
// a shared lock on the range (false when the file system keeps no locks),
// and whether another open description holds any lock in it.
bool take_shared_lock(int fd, off_t start, off_t length);
bool locked_by_another(int fd, off_t start, off_t length);

// Whether the device (a block device number, or the device of a file
// system) holds a removable medium; false when that cannot be told.
bool is_removable_device(dev_t device);

// Whether the error number says that a drive holds no medium.
bool is_no_medium_error(int error_number);

// The processors this process may run on; 0 when that cannot be told.
int usable_processors();

// The path of the running executable; "" when the system does not tell it.
std::string executable_path();

}  // namespace posix_system
