// Scenario harness: builds self-extractors in a temporary directory, runs the
// real module as a child process and captures what it prints.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "pack/archive_writer.h"

// A fresh directory below the system's temporary directory, removed with its
// contents when the object goes.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string file(const std::string& relative) const;  // path + "/" + relative
    void write(const std::string& relative, const std::string& content) const;  // makes parents
    std::string read(const std::string& relative) const;  // "" when missing
    bool exists(const std::string& relative) const;
};

struct RunOptions {
    std::string cwd;                 // working directory; "" = the current one
    std::string stdin_text;          // what standard input delivers
    bool stdin_from_file = true;     // a regular file (false: a pipe; see stdin_null)
    bool stdin_null = false;         // standard input is /dev/null
    int64_t file_size_limit = -1;    // RLIMIT_FSIZE in bytes (a full disk), -1 = none
    int timeout_seconds = 60;        // the child is killed after this
    bool stdin_closed = false;       // descriptor 0 is closed
    bool stdout_closed = false;      // descriptor 1 is closed
    // Send interrupt_signal once standard output has printed this text
    // ("" = never).
    std::string interrupt_after;
    int interrupt_signal = SIGINT;
};

struct RunResult {
    std::string out;     // standard output
    std::string err;     // standard error
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;      // the signal that ended it, or 0
};

// Whether exe is a Windows program (an MZ image): the harness runs it under
// wine, and turns what it prints into the POSIX module's form.
bool is_windows_program(const std::string& exe);
// The Windows form under wine of a POSIX path (Z:\tmp\...).
std::string windows_path_of(const std::string& path);

// In a forked child: runs exe with args (SIGINT at its default action);
// ends the child with 127 when exe cannot be run.
[[noreturn]] void exec_program(const std::string& exe, const std::vector<std::string>& args);

RunResult run_program(const std::string& exe, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Runs exe with args and standard input fed by the yes command, through the
// shell, as a user's `yes | exe args` does: input that never ends and
// always says yes.
RunResult run_with_yes(const std::string& exe, const std::vector<std::string>& args,
                       const RunOptions& options = {});

// How often needle occurs in text.
size_t count_of(const std::string& text, const std::string& needle);

// Writes the module followed by the archive bytes to path and makes it
// executable; returns path.
std::string write_sfx(const std::string& path, const Bytes& archive,
                      const std::string& module = DOZADAV_EXE);

// The banner the module prints first, for a module file named own_name.
std::string expected_banner(const std::string& own_name);

// Building archives from parts. A main header with sensible defaults
// (archiver version 11, file type 2, the date 1996-02-17 10:37:40).
HeaderFields main_header(const std::string& archive_name = "TEST.EXE",
                         const std::string& comment = "");
// A stored entry: sizes and CRC computed from data unless the fields say
// otherwise after the call.
HeaderFields stored_entry(const std::string& name, const Bytes& data);
// An entry of a compressing method (1 to 3) with its compressed data.
std::pair<HeaderFields, Bytes> packed_entry(const std::string& name, const Bytes& plain, int method = 1);
// Main header, the entries with their data, the end marker.
Bytes make_archive(const HeaderFields& main,
                   const std::vector<std::pair<HeaderFields, Bytes>>& entries);

Bytes to_bytes(const std::string& s);

// Test data: n bytes of noise, and n bytes of text made of source-code words
// (literals, near and far matches), both the same for the same seed.
Bytes noise_bytes(size_t n, unsigned seed);
Bytes text_corpus(size_t n, unsigned seed);

// The progress indicator as the module prints it: five backspaces after each
// field, the field before the first block, and the one at a percentage.
extern const std::string bs5;
extern const std::string zero_field;
std::string percent_field(int percent);

// The smallest complete archive: a main header for GAME.EXE made by
// archiver version 7 on 1996-02-17 10:37:40, and the end marker.
extern const Bytes tiny_archive;

// Host times for checking dates: a local time from its parts, the local time
// of a DOS packed date-time, a file's modification time (0 when missing), and
// setting it.
time_t local_time(int year, int month, int day, int hour, int minute, int second);
time_t utc_time(int year, int month, int day, int hour, int minute, int second);  // the same in UTC
time_t local_time_of_dos(uint32_t dos);
time_t mtime_of(const std::string& path);
void set_mtime(const std::string& path, time_t t);
// DOS packed date-time from its parts.
uint32_t dos_time(int year, int month, int day, int hour, int minute, int second);
