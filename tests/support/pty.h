// Running the module on a real pseudo-terminal: what it prints, and keys typed
// when the output shows a prompt.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "support/run_ended.h"

// Wait until the output since the previous step's match contains wait_for
// ("" = at once), wait delay_ms more, then type send. With repeat_ms, send is
// typed again every repeat_ms until the run ends (for keys that the module may
// discard as typed ahead when they come too early).
struct PtyStep {
    std::string wait_for;
    std::string send;
    int delay_ms = 0;
    int repeat_ms = 0;
    int signal = 0;  // sent to the child instead of typing send, when not 0
};

// The terminal's modes as the test's side of the pseudo-terminal sees them:
// at the moment each step acted, and after the child ended.
struct PtyModes {
    std::vector<struct termios> at_step;
    struct termios at_end = {};
    bool end_known = false;
};

// Runs exe with args in cwd ("" = the current directory) on the slave side of
// a pseudo-terminal, which is its standard input, output and error, with
// output post-processing (OPOST) turned off so that "\n" stays "\n". out is
// everything the terminal showed, the echo of typed keys included. The child
// is killed after timeout_seconds (err then says "timed out").
//
// With as_job the program runs as a job of a small shell with job control,
// as a user's interactive shell runs it: in a process group of its own, in
// the terminal's foreground, the job-control signals at their default
// actions. When the job stops, the shell takes the terminal back (changing
// none of its modes) and prints stopped_mark; a line "fg" typed then gives
// the terminal back to the job and continues it. The shell ends as the job
// ends (its exit code, or its signal). A step's signal goes to the
// terminal's foreground process group.
inline const char stopped_mark[] = "\n[stopped]\n";
RunResult run_in_pty(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                     const std::vector<PtyStep>& steps, int timeout_seconds = 30, PtyModes* modes = nullptr,
                     bool as_job = false);

// ---------------------------------------------------------------------------
// Calling the module's code in-process, with the console under the test's control.

// For its lifetime: the run-wide records, the command line and the name list
// start empty, end_run throws RunEnded (support/run_ended.h), and standard
// output goes to a file that output() reads back.
struct InProcessRun {
    InProcessRun();
    ~InProcessRun();
    InProcessRun(const InProcessRun&) = delete;
    InProcessRun& operator=(const InProcessRun&) = delete;
    std::string output();  // everything printed so far
private:
    int saved_stdout = -1;
    std::string capture_path;
};

// For its lifetime standard input is a regular file holding text, or
// /dev/null when null_device is set.
struct StdinFromText {
    explicit StdinFromText(const std::string& text, bool null_device = false);
    ~StdinFromText();
    StdinFromText(const StdinFromText&) = delete;
    StdinFromText& operator=(const StdinFromText&) = delete;
private:
    int saved_stdin = -1;
    std::string path;
};

// For its lifetime standard input is the slave side of a fresh
// pseudo-terminal; type() sends keys into it as a user would.
struct StdinTerminal {
    StdinTerminal();
    ~StdinTerminal();
    StdinTerminal(const StdinTerminal&) = delete;
    StdinTerminal& operator=(const StdinTerminal&) = delete;
    // Returns once a whole typed line is readable (or after a moment for a
    // part of a line); with settle false at once, for a typist thread whose
    // line a reader may already be taking.
    void type(const std::string& keys, bool settle = true);
    std::string echoed();  // what the terminal showed so far
    bool ok() const { return master >= 0; }
private:
    int saved_stdin = -1;
    int master = -1;
    int slave = -1;
};
