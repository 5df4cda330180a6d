// The exit codes of the run: the DOS set and this system's own beyond it.
// Kept apart from the error texts so that the end of the run and the
// fatal errors both name the codes without including each other.
#pragma once

enum class ErrorCode : int {
    ok = 0,
    warning = 1,
    fatal = 2,
    crc_error = 3,
    disk_full = 5,
    cannot_open = 6,
    user_error = 7,
    no_memory = 8,
    not_archive = 9,
    // Codes of this system beyond the DOS set: a volume that is cut short or
    // damaged (its volume check failed), a startup program that is not there
    // after the extraction, or one that cannot be started.
    damaged_volume = 10,
    startup_missing = 11,
    startup_failed = 12,
};

constexpr int exit_value(ErrorCode code) { return static_cast<int>(code); }
