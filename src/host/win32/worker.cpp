// The workers of the Windows host: threads of the system (CreateThread),
// a slim reader/writer lock with a condition variable as the monitor, and
// reads at a position through a second handle of the file. The background
// writer is not there: every write is made in line, by the run itself.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/host.h"
#include "host/stream.h"
#include "host/win32/win32_host.h"

int host_processor_count() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    int count = 0;
    for (; process; process &= process - 1) ++count;
    return count;
}

struct HostThread {
    HANDLE handle;
    void (*run)(void*);
    void* argument;
};

HostThread* host_thread_start(void (*run)(void*), void* argument) {
    auto* thread = new (std::nothrow) HostThread{nullptr, run, argument};
    if (!thread) return nullptr;
    thread->handle = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* t = static_cast<HostThread*>(p);
            t->run(t->argument);
            return 0;
        },
        thread, 0, nullptr);
    if (!thread->handle) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void host_thread_join(HostThread* thread) {
    if (!thread) return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

struct HostMonitor {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
};

HostMonitor* host_monitor_make() { return new (std::nothrow) HostMonitor; }
void host_monitor_free(HostMonitor* monitor) { delete monitor; }
void host_monitor_enter(HostMonitor* monitor) { AcquireSRWLockExclusive(&monitor->lock); }
void host_monitor_leave(HostMonitor* monitor) { ReleaseSRWLockExclusive(&monitor->lock); }
void host_monitor_wait(HostMonitor* monitor) { SleepConditionVariableSRW(&monitor->changed, &monitor->lock, INFINITE, 0); }
void host_monitor_notify(HostMonitor* monitor) { WakeAllConditionVariable(&monitor->changed); }

long host_read_at(HostHandle h, void* buffer, size_t count, int64_t offset) {
    HANDLE reader = win_reader_handle(h);
    if (reader == INVALID_HANDLE_VALUE || offset < 0) return -1;
    size_t done = 0;
    while (done < count) {
        OVERLAPPED at = {};
        uint64_t position = static_cast<uint64_t>(offset) + done;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD want = static_cast<DWORD>(std::min<size_t>(count - done, 0x40000000));
        DWORD got = 0;
        if (!ReadFile(reader, static_cast<char*>(buffer) + done, want, &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<long>(done);
}

// No mapping: the volume check reads instead.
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
