// The debug settings of the workers, alike on every host: DOZADAV_AHEAD
// ("off", "wait") and DOZADAV_WORKERS (a count) of the environment.
#include <cstdlib>
#include <cstring>

#include "host/host.h"

HostWorkerMode host_worker_mode() {
#ifdef DOZADAV_FAULT_SEAM
    // The planned faults count the run's own reads; reads of a worker
    // would move them.
    if (std::getenv("DOZADAV_FAULTS")) return HostWorkerMode::none;
#endif
    const char* mode = std::getenv("DOZADAV_AHEAD");
    if (!mode) return HostWorkerMode::ahead;
    if (std::strcmp(mode, "off") == 0) return HostWorkerMode::none;
    if (std::strcmp(mode, "wait") == 0) return HostWorkerMode::wait;
    return HostWorkerMode::ahead;
}

int host_worker_count() {
    if (const char* wanted = std::getenv("DOZADAV_WORKERS")) {
        int n = std::atoi(wanted);
        if (n >= 1) return n;
    }
    return host_processor_count();
}
