// Aligned allocation on top of the C library's aligned allocator.
#include "mu/AlignedMemory.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace mu {

void* alignedMalloc(std::size_t size, std::size_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        throw std::bad_alloc();
    if (size > std::numeric_limits<std::size_t>::max() - (alignment - 1)) {
        throw std::bad_array_new_length();
    }
    std::size_t rounded = (size + alignment - 1) & ~(alignment - 1);
    // aligned_alloc may answer a zero-byte request with null; one aligned unit keeps the
    // "never null" promise without a special case at every caller.
    if (rounded == 0)
        rounded = alignment;
    void* p = std::aligned_alloc(alignment, rounded);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void alignedFree(void* p) {
    std::free(p);
}

std::size_t checkedBytes(std::size_t count, std::size_t elementSize) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, elementSize, &bytes))
        throw std::bad_array_new_length();
    return bytes;
}

}  // namespace mu
