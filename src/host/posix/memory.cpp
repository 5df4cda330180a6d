/*
 * Computes available physical memory in bytes.
 */
#include <unistd.h>

#include "host/host.h"

uint64_t host_free_memory() {
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for an unknown value, reported as 0.
    if (pages < 0 || page_size < 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}
