// Heap accounting for the drives: every operator new of the program and every block of the host's allocator.
#pragma once

#include <cstddef>

#include "rxAllocator.h"

namespace kvdfuzz {

struct HeapPeaks {
    std::size_t largest = 0;   // largest single block asked for while metering
    std::size_t peakLive = 0;  // most bytes held at once, counting only blocks made while metering
};

// Starts metering afresh; blocks made earlier are not counted, not even when they are freed.
void StartMetering();
// What was seen since StartMetering; metering goes on.
HeapPeaks MeteredPeaks();
void StopMetering();

// The allocator a host hands the reader, counted like operator new.
class MeteredAllocator : public rxAllocator {
public:
    void* Allocate(std::size_t size) noexcept override;
    void Free(void* block) noexcept override;
};

}  // namespace kvdfuzz
