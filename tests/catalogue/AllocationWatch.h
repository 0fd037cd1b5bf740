// Watches the heap while a piece of code runs: the largest single allocation and the peak of live bytes.
#pragma once

#include <cstddef>

namespace kvdtest {

struct AllocationPeaks {
    std::size_t largest = 0;   // largest single request made while watching
    std::size_t peakLive = 0;  // most bytes allocated while watching and not yet freed
};

// Starts a watch; blocks allocated before it started are not counted when they are freed.
void StartAllocationWatch();
AllocationPeaks StopAllocationWatch();

}  // namespace kvdtest
