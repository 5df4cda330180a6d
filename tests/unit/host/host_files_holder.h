// A second process that holds a file open through the host layer, as another
// run of the module would, until the object goes.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "host/host.h"

struct OpenElsewhere {
    OpenElsewhere(const std::string& path, HostAccess access, HostCreate create, HostShare share) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(release[1]);
            HostHandle h = host_open(path, access, create, share);
            char c = h >= 0 ? '1' : '0';
            if (write(ready[1], &c, 1) != 1) _exit(1);
            // Holds the file until the parent closes its end of the pipe.
            while (read(release[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        char c = '0';
        opened = read(ready[0], &c, 1) == 1 && c == '1';
        close(ready[0]);
        release_fd = release[1];
    }
    ~OpenElsewhere() { let_go(); }
    // Ends the second process (and so its hold on the file).
    void let_go() {
        if (pid <= 0) return;
        close(release_fd);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    OpenElsewhere(const OpenElsewhere&) = delete;
    OpenElsewhere& operator=(const OpenElsewhere&) = delete;

    pid_t pid = -1;
    int release_fd = -1;
    bool opened = false;
};
