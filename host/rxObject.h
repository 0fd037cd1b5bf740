// Base of every framework class: reference counting and allocation through the host's allocator.
#pragma once

#include <cstddef>

#include "rxAllocator.h"
#include "rxApi.h"

class RX_API rxObject {
public:
    // The allocator that operator new uses from now on; null restores the framework's default.
    static void Allocator(rxAllocator* allocator);

    // Answers null when the allocator has no memory; the new-expression then yields null.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* object) noexcept;

    rxObject(const rxObject&) = delete;
    rxObject& operator=(const rxObject&) = delete;

    virtual ~rxObject();
    virtual int AddRef();
    // Drops one reference; the last one destroys the object.
    virtual int Release();
    virtual int RefCount() const;

protected:
    // A new object holds one reference, owned by whoever created it.
    rxObject() = default;

private:
    int refCount = 1;
};
