// Replaces the program's global operator new and delete so that tests can bound what a piece of code allocates.
#include "tests/catalogue/AllocationWatch.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Every block carries its size and the watch it was made in (0: none), so frees are counted exactly.
struct alignas(std::max_align_t) BlockHeader {
    std::size_t size;
    unsigned watch;
};

// Plain variables without a lock, so the counts hold for code that allocates on one thread while
// watched.
unsigned currentWatch = 0;
bool watching = false;
std::size_t liveBytes = 0;
kvdtest::AllocationPeaks peaks;

void* Allocate(std::size_t size) noexcept {
    // Adding the header to a size near SIZE_MAX would wrap round to a tiny malloc, so such a
    // request fails instead.
    if (size > SIZE_MAX - sizeof(BlockHeader)) {
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (header == nullptr) {
        return nullptr;
    }
    header->size = size;
    header->watch = watching ? currentWatch : 0;
    if (watching) {
        liveBytes += size;
        // size leaves the header out, so the peaks count the bytes asked for.
        peaks.largest = size > peaks.largest ? size : peaks.largest;
        peaks.peakLive = liveBytes > peaks.peakLive ? liveBytes : peaks.peakLive;
    }
    // The header's alignment keeps the bytes after it aligned for max_align_t; Free steps back by
    // one header to find it.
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
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    // Only this watch's blocks were added to liveBytes; subtracting another's size could wrap the
    // unsigned count.
    if (watching && header->watch == currentWatch) {
        liveBytes -= header->size;
    }
    std::free(header);
}

}  // namespace

namespace kvdtest {

void StartAllocationWatch() {
    liveBytes = 0;
    peaks = {};
    // A new number disowns blocks still live from the watch before: one marked 1 and freed during
    // watch 2 leaves liveBytes alone.
    ++currentWatch;
    watching = true;
}

AllocationPeaks StopAllocationWatch() {
    watching = false;
    return peaks;
}

}  // namespace kvdtest

// These forms share one header layout because Free reads a header in front of each block it gets.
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
