// The worker thread of the POSIX host: a POSIX thread that blocks every
// signal, a mutex with a condition variable, and positioned reads.
#include <pthread.h>
#include <sys/mman.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/host.h"
#include "host/posix/system.h"

const unsigned char* host_map_read(HostHandle h, int64_t offset, uint64_t length) {
    if (h < 0 || offset < 0 || length == 0 || length > SIZE_MAX) return nullptr;
    // The mapping starts on a page; what lies before offset is skipped.
    const int64_t page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    const int64_t start = offset - offset % page;
    const size_t lead = static_cast<size_t>(offset - start);
    void* p = mmap(nullptr, static_cast<size_t>(length) + lead, PROT_READ, MAP_SHARED, h, start);
    if (p == MAP_FAILED) return nullptr;
    posix_madvise(p, static_cast<size_t>(length) + lead, POSIX_MADV_SEQUENTIAL);
    return static_cast<const unsigned char*>(p) + lead;
}

void host_unmap(const unsigned char* bytes, uint64_t length) {
    const uintptr_t page = sysconf(_SC_PAGESIZE) > 0 ? static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)) : 4096;
    const uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
    const uintptr_t start = at - at % page;
    munmap(reinterpret_cast<void*>(start), static_cast<size_t>(length) + (at - start));
}

int host_processor_count() {
    int usable = posix_system::usable_processors();
    return usable > 0 ? usable : 1;
}

struct HostThread {
    pthread_t id;
};

HostThread* host_thread_start(void (*run)(void*), void* argument) {
    struct Start {
        void (*run)(void*);
        void* argument;
    };
    // Out of memory here means no worker, as the interface says, not an
    // exception in the middle of the run.
    auto* start = new (std::nothrow) Start{run, argument};
    auto* thread = new (std::nothrow) HostThread;
    if (!start || !thread) {
        delete start;
        delete thread;
        return nullptr;
    }
    // The new thread takes the signal mask of the thread that makes it:
    // everything blocked from its first instruction on.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    int failed = pthread_create(
        &thread->id, nullptr,
        [](void* p) -> void* {
            auto* s = static_cast<Start*>(p);
            s->run(s->argument);
            delete s;
            return nullptr;
        },
        start);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (failed) {
        delete start;
        delete thread;
        return nullptr;
    }
    return thread;
}

void host_thread_join(HostThread* thread) {
    if (!thread) return;
    pthread_join(thread->id, nullptr);
    delete thread;
}

struct HostMonitor {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
};

HostMonitor* host_monitor_make() {
    auto* monitor = new (std::nothrow) HostMonitor;
    if (!monitor) return nullptr;
    // The lock is held for short steps by several threads at once (the
    // workers take turns at the walk over the headers): a thread that finds
    // it taken spins a little before it sleeps, which spares most of the
    // switches between threads.
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) == 0) {
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
        pthread_mutex_init(&monitor->mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    return monitor;
}

void host_monitor_free(HostMonitor* monitor) {
    if (!monitor) return;
    pthread_cond_destroy(&monitor->changed);
    pthread_mutex_destroy(&monitor->mutex);
    delete monitor;
}

void host_monitor_enter(HostMonitor* monitor) { pthread_mutex_lock(&monitor->mutex); }
void host_monitor_leave(HostMonitor* monitor) { pthread_mutex_unlock(&monitor->mutex); }
void host_monitor_wait(HostMonitor* monitor) { pthread_cond_wait(&monitor->changed, &monitor->mutex); }
void host_monitor_notify(HostMonitor* monitor) { pthread_cond_broadcast(&monitor->changed); }

long host_read_at(HostHandle h, void* buffer, size_t count, int64_t offset) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(h, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}
