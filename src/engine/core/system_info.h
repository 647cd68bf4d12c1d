#pragma once
// Facts about the machine that decide how the editor works.

namespace pm {

// Physical memory in bytes (0 when it cannot be read).
unsigned long long physicalMemoryBytes();

// The long side in pixels of the working image: 512 below 1.1 GiB of physical memory, else
// 1024. gib receives the memory in GiB as the choice saw it.
int workingResolutionFor(unsigned long long memoryBytes, double* gib = nullptr);

}  // namespace pm
