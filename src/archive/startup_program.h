// The archive's startup program (its archive record names an entry and
// its arguments): shown by the listing, and run after an extraction that
// ended with every selected entry extracted and nothing recorded.
#pragma once

// "Startup program: NAME ARGUMENTS" for the listing, when there is one.
void show_startup_program();

// At the end of the run: returns at once unless the startup program is due
// (x or e without -w, no -k and no names on the command line, no error and
// no exit code recorded); otherwise prints "Starting NAME ARGUMENTS", runs
// it from the target directory and ends the run with its exit code. A
// program that is not there is "Startup program %s is missing" (exit code
// 11), one that cannot be started "Can't start %s" (12).
void run_startup_program();
