// Reference counting and allocation of framework objects.
#include "rxObject.h"

#include <new>

namespace {

rxAllocator defaultAllocator;
rxAllocator* currentAllocator = &defaultAllocator;

// Every block starts with the allocator that made it, so it is freed by the same one even after
// the host has handed over another.
struct alignas(std::max_align_t) BlockHeader {
    rxAllocator* allocator;
};
constexpr std::size_t kHeaderSize = sizeof(BlockHeader);

}  // namespace

void rxObject::Allocator(rxAllocator* allocator) {
    currentAllocator = allocator != nullptr ? allocator : &defaultAllocator;
}

void* rxObject::operator new(std::size_t size) noexcept {
    rxAllocator* allocator = currentAllocator;
    auto* block = static_cast<unsigned char*>(allocator->Allocate(size + kHeaderSize));
    if (block == nullptr) {
        return nullptr;
    }
    new (block) BlockHeader{allocator};
    return block + kHeaderSize;
}

void rxObject::operator delete(void* object) noexcept {
    if (object == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(object) - kHeaderSize;
    rxAllocator* allocator = std::launder(reinterpret_cast<BlockHeader*>(block))->allocator;
    allocator->Free(block);
}

rxObject::~rxObject() = default;

int rxObject::AddRef() { return ++refCount; }

int rxObject::Release() {
    const int left = --refCount;
    if (left == 0) {
        delete this;
    }
    return left;
}

int rxObject::RefCount() const { return refCount; }
