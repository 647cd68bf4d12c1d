/*
 * Reads physical memory through sysconf and picks the working image resolution from it.
 */
#include "engine/core/system_info.h"

#include <cmath>

#include <unistd.h>

namespace pm {

unsigned long long physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
}

int workingResolutionFor(unsigned long long memoryBytes, double* gib) {
    const double g = static_cast<double>(memoryBytes) * std::ldexp(1.0, -30);
    if (gib) *gib = g;
    // For example 1 GiB gives 1.0, below 1.1, so 512; an unreadable size of 0 also gives 512.
    return g < 1.1 ? 512 : 1024;
}

}  // namespace pm
