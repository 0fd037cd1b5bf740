// Counted operator new and delete, with one allocation refused on request.
#include "tests/contained/FailingHeap.h"

#include <cstdlib>
#include <new>

namespace {

// Every replaced operator new goes through Allocate, which counts down `left` while armed, and
// every delete goes through Free, so `live` balances across the array, sized and nothrow forms.
// Only the throwing forms turn a null block into bad_alloc; `refused` outlives Disarm, so it can
// be read after the call.
bool armed = false;
bool refused = false;
std::size_t left = 0;
std::size_t live = 0;

void* Allocate(std::size_t size) noexcept {
    if (armed) {
        if (left == 0) {
            // Disarming here limits the refusal to one: after FailAfter(2) two allocations
            // succeed, the third is refused and the fourth succeeds.
            armed = false;
            refused = true;
            return nullptr;
        }
        --left;
    }
    // malloc(0) may return null, which would look like exhausted memory, so an empty request takes
    // one byte.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
        ++live;
    }
    return block;
}

void* AllocateOrThrow(std::size_t size) {
    void* block = Allocate(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void Free(void* block) noexcept {
    if (block != nullptr) {
        --live;
        std::free(block);
    }
}

}  // namespace

namespace failingheap {

void FailAfter(std::size_t allocations) {
    left = allocations;
    refused = false;
    armed = true;
}

void Disarm() { armed = false; }

bool Refused() { return refused; }

std::size_t LiveBlocks() { return live; }

}  // namespace failingheap

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }
