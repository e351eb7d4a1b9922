// Aligned allocation on top of the C library's aligned allocator.
#include "mu/AlignedMemory.h"

#include <sys/mman.h>

#include <cstdint>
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
    adviseHugePages(p, rounded);
    return p;
}

void adviseHugePages(const void* data, std::size_t bytes) {
    if (bytes < kHugePageAdviceBytes)
        return;
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(huge - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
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
