// The host's allocator, through which every framework object is allocated and freed.
#pragma once

#include <cstddef>

#include "rxApi.h"

class RX_API rxAllocator {
public:
    virtual ~rxAllocator();
    // Answers null when no memory is left.
    virtual void* Allocate(std::size_t size) noexcept;
    virtual void Free(void* block) noexcept;
};
