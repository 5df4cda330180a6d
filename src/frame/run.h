// The run sequence: start-up, the exit handler, Ctrl-Break and the end of
// the run.
#pragma once

#include <cstdint>
#include <string>

// The program entry: runs the whole sequence and never returns.
[[noreturn]] void run_module(int argc, char** argv);

// Ends the run with the code: runs on_exit, then ends the process.
[[noreturn]] void end_run(int code);

// Tests that call the Parts in-process may set this: end_run then calls it
// (it should throw) instead of ending the process. on_exit does not run.
extern void (*end_run_hook)(int code);

// The exit handler: closes the archive and output streams, deletes an
// unfinished output file unless keep_partial, closes every other stream,
// reports a failed standard output on standard error, prints the ticks line
// with -&t.
void on_exit_handler();

// What a break does once the guard is set: "\nBreak signaled!\n", exit 2.
[[noreturn]] void on_break();

// Fills the volume-name buffer with the module's own file name.
void own_file_name(const char* argv0);

uint32_t ticks_now();
extern uint32_t start_time;
