// The signals that end a run on a POSIX host: SIGINT is Ctrl-Break; SIGTERM,
// SIGHUP and SIGQUIT are acted on like it and then end the process by
// themselves. Held back together around every wait for input. And the
// job-control stops, which the console handles around its questions.
#pragma once

#include <signal.h>

#include <cstddef>

inline constexpr int run_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
inline constexpr int job_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Installs the console's handler of the job-control stops, for each of them
// that was not ignored when the process started (a shell without job
// control starts its background jobs so). False when one fails.
bool install_job_control_handler();

// Puts the terminal's modes back as a question found them, if it changed
// them. Safe inside a signal handler.
void put_terminal_back();

// The console output tells the questions that it wrote text: whatever a
// stop before this let the shell write over, the terminal shows the
// run's text again from here on.
void console_text_written();

// Copies the console's line not yet ended (a question's text, say) into
// buffer, at most size bytes; the count copied. Standard output's pending
// text is written first.
size_t console_unended_line(char* buffer, size_t size);
