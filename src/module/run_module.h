// The run sequence: start-up, the command line, the volume loop and the end
// of the run. It sits on top of every other layer.
#pragma once

// The program entry: runs the whole sequence and never returns.
[[noreturn]] void run_module(int argc, char** argv);
// The same on another file (a plain archive or any self-extractor), read as
// if it were the module's own: for obzpack, which lists and tests archives
// with the module's own layers.
[[noreturn]] void run_module_on_archive(const char* archive_path, int argc, char** argv);

// The exit handler: closes the archive and output streams, deletes an
// unfinished output file unless keep_partial, closes every other stream,
// reports a failed standard output on standard error, prints the ticks line
// with -&t.
void on_exit_handler();
