// A program's operator new that refuses one chosen allocation, so a test can make memory run out at
// every allocation of a call in turn. A program that links FailingHeap.cpp has its global operator
// new and delete replaced.
#pragma once

#include <cstddef>

namespace failingheap {

// The allocation after `allocations` more succeed throws std::bad_alloc; later ones succeed again.
void FailAfter(std::size_t allocations);
void Disarm();
// Whether an allocation was refused since the last FailAfter.
bool Refused();
// Blocks of operator new not yet freed.
std::size_t LiveBlocks();

}  // namespace failingheap
