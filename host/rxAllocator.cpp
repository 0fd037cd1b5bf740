// The framework's default allocator: the C heap.
#include "rxAllocator.h"

#include <cstdlib>

rxAllocator::~rxAllocator() = default;

void* rxAllocator::Allocate(std::size_t size) noexcept { return std::malloc(size); }

void rxAllocator::Free(void* block) noexcept { std::free(block); }
