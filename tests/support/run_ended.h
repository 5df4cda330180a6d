// Running the module's code in-process: run_control.end_hook set to
// throw_run_ended makes every end of the run a RunEnded exception that the test catches.
#pragma once

struct RunEnded {
    int code;
};

[[noreturn]] inline void throw_run_ended(int code) { throw RunEnded{code}; }
