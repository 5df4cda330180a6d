// The worker thread and the background writer of the Windows host: none. The toolchain's thread model
// gives no standard threads, and the run then decodes every entry itself;
// with no worker there is nothing to lock and nothing reads at a position
// (a read at an offset on a Windows handle would move its position too).
#include "host/host.h"
#include "host/stream.h"

HostWorkerMode host_worker_mode() { return HostWorkerMode::none; }
int host_worker_count() { return 1; }

HostThread* host_thread_start(void (*)(void*), void*) { return nullptr; }
void host_thread_join(HostThread*) {}

HostMonitor* host_monitor_make() { return nullptr; }
void host_monitor_free(HostMonitor*) {}
void host_monitor_enter(HostMonitor*) {}
void host_monitor_leave(HostMonitor*) {}
void host_monitor_wait(HostMonitor*) {}
void host_monitor_notify(HostMonitor*) {}

long host_read_at(HostHandle, void*, size_t, int64_t) { return -1; }
int host_processor_count() { return 1; }
const unsigned char* host_map_read(HostHandle, int64_t, uint64_t) { return nullptr; }
void host_unmap(const unsigned char*, uint64_t) {}

// Every write is made in line, by the run itself.
bool stream_behind_start(Stream*) { return false; }
BehindStatus stream_behind_put(Stream*, const void*, size_t) { return BehindStatus::failed; }
uint64_t stream_behind_done(Stream*) { return 0; }
BehindStatus stream_behind_settle(Stream*) { return BehindStatus::ok; }
BehindStatus stream_behind_resolve(Stream*) { return BehindStatus::failed; }
void stream_behind_stop(Stream*) {}
void host_set_settle_hook(void (*)()) {}
void host_settle_writes() {}
