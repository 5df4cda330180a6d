// The end of the run: every way out of the program goes through end_run,
// which runs the exit handlers that the layers above registered, then ends
// the process. Also the clock of the run and the Ctrl-Break action.
#pragma once

#include <cstdint>

#include "frame/exit_codes.h"

// Ends the run with the code: runs the exit handlers (the last registered
// first), then ends the process.
[[noreturn]] void end_run(int code);
[[noreturn]] inline void end_run(ErrorCode code) { end_run(exit_value(code)); }

// Registers a function that end_run calls on every way out, as the runtime's
// exit list would. At most a few; the run sequence registers its handler at
// start-up.
void add_exit_handler(void (*handler)());
// Forgets every registered exit handler (start-up, and tests).
void clear_exit_handlers();

// What a break does once the guard is set: "\nBreak signaled!\n", exit 2.
[[noreturn]] void on_break();

uint32_t ticks_now();
