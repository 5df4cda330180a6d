// Starting a program after the run (the archive's startup program): spawned
// directly, from its directory, with the signals of the run back at their
// default actions and none blocked, so that it starts as from a shell.
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/posix/run_signals.h"

extern char** environ;

namespace {

std::string posix_form(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace

int host_run_program(const std::string& dir, const std::string& program, const std::vector<std::string>& arguments,
                     int* exit_code) {
    // A relative name is taken from the directory, never looked up in PATH.
    const std::string path = "./" + posix_form(program);
    std::vector<std::string> words{posix_form(program)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // What cannot be started is told here, not by the child: a spawn reports
    // a failed exec only where the system does it in one step (an emulator
    // such as qemu-user lets the child end with 127 instead).
    const std::string full = dir.empty() ? path : posix_form(dir) + "/" + path;
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode) || ::faccessat(AT_FDCWD, full.c_str(), X_OK, AT_EACCESS) != 0) {
        errno = EACCES;
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, posix_form(dir).c_str());
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigemptyset(&none);
    for (int sig : run_signals) sigaddset(&defaults, sig);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        errno = failed;
        return -1;
    }
    // A break typed meanwhile reaches the program too; the run only waits.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
    return 0;
}
