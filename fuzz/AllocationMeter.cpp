// Replaces the program's operator new and delete with counted ones, so a drive can hold a file to a memory bound.
#include "fuzz/AllocationMeter.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Every block carries its size and the metering period it was made in (0: none), so a free is only
// counted against the period that counted the block.
struct alignas(std::max_align_t) BlockHeader {
    std::size_t size;
    unsigned period;
};

// StartMetering raises this before it turns metering on, so the first metered period is 1 and 0
// stays free to mark uncounted blocks.
std::atomic<unsigned> currentPeriod{0};
std::atomic<bool> metering{false};
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> largestBlock{0};
std::atomic<std::size_t> peakLiveBytes{0};

void RaiseTo(std::atomic<std::size_t>& peak, std::size_t value) {
    std::size_t seen = peak.load(std::memory_order_relaxed);
    // A failed exchange loads the current peak into seen, so the loop ends when value is stored or
    // another thread has stored at least as much.
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

void* Allocate(std::size_t size) noexcept {
    // Keeps the sum with the header from wrapping to a small block.
    if (size > SIZE_MAX - sizeof(BlockHeader)) {
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (header == nullptr) {
        return nullptr;
    }
    header->size = size;
    // malloc leaves the header unset, and Free reads the period of every block, metered or not.
    header->period = 0;
    if (metering.load(std::memory_order_relaxed)) {
        header->period = currentPeriod.load(std::memory_order_relaxed);
        RaiseTo(largestBlock, size);
        // fetch_add returns the total before this block, hence the second + size. The header's own
        // bytes are not counted.
        RaiseTo(peakLiveBytes, liveBytes.fetch_add(size, std::memory_order_relaxed) + size);
    }
    // The header's size is a multiple of the strictest fundamental alignment, so the caller's
    // block is aligned as malloc's is.
    return header + 1;
}

void* AllocateOrThrow(std::size_t size) {
    void* block = Allocate(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void Free(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    // Only a block from Allocate may come here, as the header is looked for right before it.
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    // Taking off a block of an earlier period would wrap the unsigned liveBytes below zero.
    if (header->period != 0 && header->period == currentPeriod.load(std::memory_order_relaxed)) {
        liveBytes.fetch_sub(header->size, std::memory_order_relaxed);
    }
    std::free(header);
}

}  // namespace

namespace kvdfuzz {

void StartMetering() {
    // Metering is off while the counters are cleared, and the new period makes Free ignore the
    // blocks counted before.
    metering = false;
    ++currentPeriod;
    liveBytes = 0;
    largestBlock = 0;
    peakLiveBytes = 0;
    metering = true;
}

HeapPeaks MeteredPeaks() { return HeapPeaks{largestBlock.load(), peakLiveBytes.load()}; }

// The peaks stay readable until the next StartMetering.
void StopMetering() { metering = false; }

// Without the :: the name would find this member and call itself without end.
void* MeteredAllocator::Allocate(std::size_t size) noexcept { return ::Allocate(size); }

void MeteredAllocator::Free(void* block) noexcept { ::Free(block); }

}  // namespace kvdfuzz

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
// The size passed in is not needed, since the header holds it.
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }
