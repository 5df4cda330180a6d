// The host layer: everything the module takes from the operating system.
//
// Only this layer talks to the operating system. Above it, paths keep their
// own form: names from the archive use '\' and "X:", paths of the host or the
// user keep the host's form; both '\' and '/' are separators, and the host
// layer turns '\' into '/' before it hands a path to a POSIX system call.
//
// One interface, one implementation per host (src/host/posix/ for POSIX).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Process: own path, load image, clock, Ctrl-Break, exit.

// The running executable: /proc/self/exe on Linux, GetModuleFileNameW on
// Windows, else argument 0, else "DIZIRU.EXE".
std::string host_own_path(const char* argv0);

// The command-line arguments as the module reads them: bytes of the
// console's code page on Windows (the runtime hands them over in another
// one), unchanged elsewhere. The result lives for the rest of the run.
char** host_arguments(int argc, char** argv);

// The file offset where the module's own load image ends, for an MZ image by
// the header formula, for ELF from its program and section headers (PE: room
// left). Sets is_native to true for a native (non-MZ) image, whose archive
// search bound counts from the end of the image. -1 when the format is not
// recognised.
int64_t host_load_image_end(const std::string& path, bool* is_native);
// The same over the first bytes of a file already in memory (testable).
int64_t load_image_end_of(const unsigned char* bytes, size_t size, int64_t file_size,
                          bool* is_native);

// Free memory as the system reports it (the debug memory report).
uint64_t host_free_memory();

// Time of day in hundredths of a second since midnight.
uint32_t host_ticks_now();
void host_sleep_seconds(int seconds);

// Ctrl-Break is SIGINT; SIGTERM, SIGHUP and SIGQUIT count as breaks too.
// While the guard is clear the default action ends the process at once (no
// exit handler). While it is set the signal handler only records the break;
// the run acts on it at the next poll, or at once when it interrupts a wait
// for input or a slow read (break_action is then called). A run that acts on
// SIGTERM, SIGHUP or SIGQUIT ends by that signal in host_exit. On Windows the
// console's close, logoff and shutdown events are breaks too, whatever the
// guard (the system ends the process once the handler returns: the handler
// waits until the run has cleaned up and ended it). On POSIX the job-control
// stops (SIGTSTP, SIGTTIN, SIGTTOU) are handled here as well: a question that
// changed the terminal's modes puts them back while the process is stopped,
// and takes them again, and shows itself again, when the process is
// continued in the foreground.
bool host_install_break_handler(void (*break_action)());
void host_set_break_guard(bool set);
bool host_break_pending();
// The run acts on a break and cleans up. From now on a further break signal
// ends the process at once by its own default action (the terminal's modes
// put back first), whatever the clean-up is doing: what it has done stays
// done, and nothing more is reported. Windows ignores a further Ctrl-C or
// Ctrl-Break.
void host_begin_break_clean_up();
// Calls break_action when a break is pending (does nothing otherwise).
void host_act_on_break();

// Ends the process with the code, or by the signal the run acted on; no
// further handler runs.
[[noreturn]] void host_exit(int code);

// Opens /dev/null on each of the standard descriptors that is closed, so
// that no file the run opens can take its place.
void host_guard_standard_streams();

// ---------------------------------------------------------------------------
// Console.

// Standard output: every message of the run. Buffered; flushed before input
// is read and at exit. A failed write is remembered for the exit handler.
void host_console_write(const char* bytes, size_t count);
void host_console_flush();
// Writes the pending text now when standard output is a terminal, where a
// line may wait for its end; redirected output keeps collecting.
void host_console_show();
bool host_console_write_failed();
void host_stderr_write(const char* text);

enum class StdinKind { terminal, null_device, file, other };
// Standard input is looked at once per run; whoever puts another file on
// descriptor 0 afterwards (the start of a run, a test) says so here.
void host_forget_stdin_kind();
StdinKind host_stdin_kind();
// For a file: whether its read position is at its end.
bool host_stdin_at_end();

// One edited line from the terminal (canonical mode); at most max_chars
// characters are kept, without the line end. Returns the count, or -1 when
// the terminal gives no more input.
int host_read_terminal_line(char* buffer, int max_chars);
// One byte of redirected standard input, -1 at its end.
int host_stdin_getc();
// Discards keys typed ahead on a terminal (never redirected input), then
// reads one key without echo. -1 when none can be read.
int host_read_key_flushed();
// Whether a key is waiting on the terminal (false for redirected input).
bool host_key_waiting();
// Throws away keys waiting on the terminal; redirected input is untouched.
void host_discard_type_ahead();
// The country-dependent upper case of a byte from 0x80 up.
unsigned char host_country_upper(unsigned char c);


// ---------------------------------------------------------------------------
// Files. Handles are small integers; -1 is none.
using HostHandle = int;

enum HostAccess { access_read = 1, access_write = 2, access_read_write = 3 };
enum HostCreate { create_none = 0, create_truncate = 1, create_append = 2 };
// DOS sharing modes, emulated with open-file-description locks so that two
// runs of the module respect each other.
enum HostShare { share_compat = 0, share_deny_none = 1, share_deny_write = 2, share_deny_all = 3 };

// Opens a path; a DOS device name (CON, PRN, AUX, NUL, COM1-4, LPT1-3, with or
// without extension) as the last component opens the matching host device.
HostHandle host_open(const std::string& path, HostAccess access, HostCreate create, HostShare share);
// Whether the last component of path is such a DOS device name.
bool host_names_device(const std::string& path);
// Turns a name from the archive, UTF-8 (utf8) or code page 437, into the
// bytes of this host's paths (POSIX: UTF-8; Windows: the console's code
// page, with the form "?HEX;" for a character it lacks, which the host turns
// into that character in the UTF-16 path); false when the name cannot be
// read as it claims (bytes that are no UTF-8 where the host needs
// characters); the name is then left as it was. upper_case: the characters
// are upper-cased too (asked only where host_names_case_sensitive is false).
bool host_name_from_archive(std::string& name, bool utf8, bool upper_case);
// Whether a name from the archive that is a DOS device name opens the
// device too (Windows), or is an ordinary file (a POSIX host, which has no
// such devices: there only names the user types are devices).
bool host_archive_names_devices();
long host_read(HostHandle h, void* buffer, size_t count);         // -1 on error
long host_write(HostHandle h, const void* buffer, size_t count);  // -1 on error
int64_t host_seek(HostHandle h, int64_t offset, int whence);      // -1 on error
int host_close(HostHandle h);
bool host_is_char_device(HostHandle h);
int host_set_handle_time(HostHandle h, uint32_t dos_date_time);  // local time
// Sets the DOS attributes of an open regular file (0x01 read-only, 0x02
// hidden, 0x04 system, 0x20 archive), as host_set_attributes does by path.
int host_set_handle_attributes(HostHandle h, uint16_t dos_attributes);

struct HostFileInfo {
    int64_t size = 0;
    uint32_t dos_date_time = 0;  // local time
    bool is_directory = false;
    uint16_t dos_attributes = 0;  // 0x01 read-only, 0x02 hidden, 0x10 directory, 0x20 archive
    bool is_link = false;  // only where a call says it does not follow links
    // Neither a regular file nor a directory: a FIFO, a socket or a device,
    // which an open may wait on (a FIFO waits for its other end).
    bool is_special = false;
};
bool host_path_exists(const std::string& path);
int host_file_info(const std::string& path, HostFileInfo* info);  // 0 or -1
int host_set_attributes(const std::string& path, uint16_t dos_attributes);
int host_make_directory(const std::string& path);
int host_delete(const std::string& path);
// Whether path itself (not what it points to) is a symbolic link (on
// Windows: any reparse point, junctions included).
bool host_is_symlink(const std::string& path);
// The text a symbolic link at path holds; false when path is no symbolic link
// whose text the host can read (on Windows: never, links are not made there).
bool host_read_link(const std::string& path, std::string* target);
// Why one component of a name from the archive cannot be written as a file
// or directory name on this host (the start of a message such as "Name
// holds ..., "), or nullptr when it can. The component is never empty, "."
// or "..", and holds no separator and no control character.
const char* host_refused_component(const std::string& component);
// Whether the host's file names tell upper from lower case (POSIX). Where
// they do not (Windows), x writes its paths upper-cased, as DOS does.
bool host_names_case_sensitive();
// Whether absolute paths begin with '/' (POSIX): there a word such as
// /tmp/dest/ is a path, not a switch group. Not on Windows, where '/' is a
// switch prefix and paths begin with a drive or '\\'.
bool host_paths_begin_with_slash();
// Which file the path (links followed) or an open handle is: device and
// inode numbers. False when there is none.
bool host_file_identity(const std::string& path, uint64_t* device, uint64_t* inode);
bool host_handle_identity(HostHandle h, uint64_t* device, uint64_t* inode);
// How many names (hard links) the regular file open on h has; 0 when h is
// no regular file.
unsigned host_handle_link_count(HostHandle h);

// POSIX metadata of extracted entries. The permission bits (07777) of a file
// or directory, never followed through a symbolic link; the modification
// (and access) time in UTC, of the link itself when of_link is set; a new
// symbolic link at path holding target. Each gives 0 or -1.
int host_set_permissions(const std::string& path, uint32_t permission_bits);
int host_set_utc_time(const std::string& path, int64_t seconds, uint32_t nanoseconds, bool of_link);
int host_make_symlink(const std::string& target, const std::string& path);
// The same two for an open file, set through its handle.
int host_set_handle_permissions(HostHandle h, uint32_t permission_bits);
int host_set_handle_utc_time(HostHandle h, int64_t seconds, uint32_t nanoseconds);
// The process's file-creation mask (umask), and whether it runs with root's
// rights (it may then give files any mode, set-user-ID included).
uint32_t host_creation_mask();
bool host_has_root_rights();

// ---------------------------------------------------------------------------
// Output below a directory. A path of an extracted entry is a base (the
// target directory the user named, found as the system finds it, links
// included) followed by a part made from the archive, `below`. That part is
// reached from an open descriptor of the base one component at a time, and
// never through a symbolic link: whatever another process does to the tree
// meanwhile, nothing is read, made or written outside the base. The
// descriptors of the directories walked last are kept, so the entries of one
// directory cost one walk; they are dropped by host_below_release.
//
// `below` holds components separated by '\' or '/', none of them empty, "."
// or "..". The base is "" (the current directory) or ends with a separator.
enum class HostBelow { ok, missing, not_directory, link, failed };

// Walks to the directory that holds the last component of below. On a
// failure *stop is the length of the part of below that names the component
// where the walk stopped (for a failed base: 0).
HostBelow host_below_walk(const std::string& base, const std::string& below, size_t* stop);
// Status of below itself, a link not followed (info->is_link); 0 or -1.
int host_below_info(const std::string& base, const std::string& below, HostFileInfo* info);
// What below is, a link not followed; missing also when the walk to it fails.
enum class HostKind { missing, regular, directory, link, other };
HostKind host_below_kind(const std::string& base, const std::string& below);
// Makes the directory below (its parent must be there); 0 or -1.
int host_below_make_directory(const std::string& base, const std::string& below);
// Opens below as host_open does; a link there is never followed. With
// exclusive, the file must not exist and is created.
HostHandle host_below_open(const std::string& base, const std::string& below, HostAccess access,
                           HostCreate create, HostShare share, bool exclusive);
// Creates below as a new file, as host_below_open does with exclusive, with
// the permission bits given (less the creation mask). The create itself is
// the existence check: when it makes nothing because a name is already there
// or the way to it is not, *in_the_way is set and nothing else was done or
// asked (no device dialogue), so the caller may take the path the usual way.
HostHandle host_below_create(const std::string& base, const std::string& below, HostAccess access, HostShare share,
                             uint32_t permissions, bool* in_the_way);
// For an output that replaces the existing file below: checks that the file
// could be opened for writing under share (not read-only, not held against
// writers), then creates a new file under a free temporary name in the same
// directory, with the permission bits, owner and stored attributes of the
// old one, and with its data too when with_content is set. *temporary gets
// the below-path of the new file.
HostHandle host_below_create_replacement(const std::string& base, const std::string& below, HostShare share,
                                         std::string* temporary, bool with_content = false);
// How many names (hard links) the regular file below has, found without
// following a link and without opening anything that could wait (a pipe);
// 0 when below is no regular file or cannot be looked at.
unsigned host_below_link_count(const std::string& base, const std::string& below);
// Renames from over to, both in the same directory; 0 or -1.
int host_below_rename(const std::string& base, const std::string& from, const std::string& to);
int host_below_delete(const std::string& base, const std::string& below);  // as host_delete
int host_below_set_attributes(const std::string& base, const std::string& below, uint16_t dos_attributes);
// Permission bits (07777) and UTC modification time of the directory below.
int host_below_set_directory_metadata(const std::string& base, const std::string& below, uint32_t permission_bits,
                                      int64_t seconds, uint32_t nanoseconds);
// A new symbolic link below holding target, dated (the link itself) with
// the UTC time; 0 or -1.
int host_below_make_symlink(const std::string& base, const std::string& below, const std::string& target,
                            int64_t seconds, uint32_t nanoseconds);
// Closes the kept directory descriptors.
void host_below_release();

struct HostDiskInfo {
    uint64_t available_bytes = 0;
    uint64_t total_bytes = 0;
    uint32_t cluster_bytes = 0;
};
// The space of the disk or file system that holds path; -1 when path names a
// drive the host does not have.
int host_disk_info(const std::string& path, HostDiskInfo* info);  // 0 or -1
bool host_is_removable(const std::string& path);

// Where the volume label of a drive is kept on a host without drive labels.
int host_set_volume_label(const std::string& label, char drive_letter, uint32_t dos_date_time);

// ---------------------------------------------------------------------------
// Device errors. A failed device operation whose cause the user could mend
// (media absent, not ready, write protection, an I/O error) goes to the
// handler registered here, which asks the user and returns what to do.
struct DeviceError {
    bool is_write = false;
    bool not_disk = false;
    uint8_t drive = 0;          // 0 = A
    uint8_t device_error = 0;   // 0..12, DOS error code
    bool char_device = false;
    char device_name[9] = "        ";
};
enum class DeviceErrorAction { ignore = 0, retry = 1, abort = 2, fail = 3 };
void host_set_device_error_handler(DeviceErrorAction (*handler)(const DeviceError&));

// ---------------------------------------------------------------------------
// A worker thread, for work that touches nothing of the run (it prints
// nothing, asks nothing, and reads files only by host_read_at). It blocks
// every signal: breaks and the ending signals act on the run's own thread.

// Whether the host gives a worker, as the debug setting DOZADAV_AHEAD of
// the environment asks: "off" gives none, "wait" one that the run waits for
// wherever it has a result coming (so that tests take the worker's road
// every time); anything else, or nothing, one the run uses when it is ahead.
enum class HostWorkerMode { none, ahead, wait };
HostWorkerMode host_worker_mode();
// How many workers the run should use: one per processor the run may use,
// or as the debug setting DOZADAV_WORKERS of the environment says (tests,
// benchmarks). At least 1; the caller caps it.
int host_worker_count();

// length bytes of a file from offset mapped into memory for reading, or
// nullptr where the host cannot map them (the caller then reads them);
// released by host_unmap with the same length.
const unsigned char* host_map_read(HostHandle h, int64_t offset, uint64_t length);
void host_unmap(const unsigned char* bytes, uint64_t length);

// How many processors the run may use (1 where the host gives no worker).
int host_processor_count();

struct HostThread;
// Starts run(argument) on a new thread; nullptr when the host has none to
// give (the caller then does the work itself).
HostThread* host_thread_start(void (*run)(void*), void* argument);
// Waits for the thread's end and lets go of it.
void host_thread_join(HostThread* thread);

// A lock with one condition, shared by the run and its worker.
struct HostMonitor;
HostMonitor* host_monitor_make();  // nullptr when it cannot be had
void host_monitor_free(HostMonitor* monitor);
void host_monitor_enter(HostMonitor* monitor);
void host_monitor_leave(HostMonitor* monitor);
// With the lock held: lets go of it until notified, then holds it again (a
// wait may also end without a notification).
void host_monitor_wait(HostMonitor* monitor);
void host_monitor_notify(HostMonitor* monitor);  // wakes every waiter

// While a stream is written behind the run (stream_behind_start in
// host/stream.h), the host calls the hook registered here before anything
// the user sees or answers: console output, a device dialogue, a break
// acted on. The layer that owns the output settles the writes in flight
// there, so that what they lead to comes first. host_settle_writes calls
// the hook (for a stream written behind; otherwise it does nothing).
void host_set_settle_hook(void (*settle)());
void host_settle_writes();

// Reads count bytes at a file offset without moving the handle's position
// and without the device-error dialogue; the count read (short at the end of
// the file), or -1.
long host_read_at(HostHandle h, void* buffer, size_t count, int64_t offset);

// ---------------------------------------------------------------------------
// A program started by the run: program (a path relative to dir, "" = the
// current directory) with the arguments, from dir, directly (no shell; POSIX:
// execve with the file's own mode bits, Windows: CreateProcessW), with the
// standard streams inherited. Waits for its end: 0 and *exit_code its exit
// code (POSIX: 128 + the signal that ended it), or -1 when it could not be
// started.
int host_run_program(const std::string& dir, const std::string& program, const std::vector<std::string>& arguments,
                     int* exit_code);

// ---------------------------------------------------------------------------
// Paths: both '\' and '/' separate the parts of a path on every host.
inline bool is_path_separator(char c) { return c == '\\' || c == '/'; }
