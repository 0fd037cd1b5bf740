// Storage of a drive's own expectations, taken from malloc past the heap meter, so the bounds weigh
// what the reader holds and nothing the checks keep.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace kvdfuzz {

template <typename T>
struct Unmetered {
    using value_type = T;

    Unmetered() = default;
    template <typename U>
    Unmetered(const Unmetered<U>& /*other*/) {}  // NOLINT(google-explicit-constructor): allocators convert

    T* allocate(std::size_t count) {
        if (void* block = std::malloc(count * sizeof(T))) {
            return static_cast<T*>(block);
        }
        throw std::bad_alloc();
    }
    void deallocate(T* block, std::size_t /*count*/) { std::free(block); }

    template <typename U>
    bool operator==(const Unmetered<U>& /*other*/) const {
        return true;
    }
};

template <typename T>
using UnmeteredVector = std::vector<T, Unmetered<T>>;

}  // namespace kvdfuzz
