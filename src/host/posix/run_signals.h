// The signals that end a run on a POSIX host: SIGINT is Ctrl-Break; SIGTERM,
// SIGHUP and SIGQUIT are acted on like it and then end the process by
// themselves. Held back together around every wait for input.
#pragma once

#include <signal.h>

inline constexpr int run_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
