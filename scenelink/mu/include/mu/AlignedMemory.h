// Aligned storage for the mesh math arrays, with size arithmetic that cannot wrap.
#pragma once

#include <cstddef>

namespace mu {

// Returns size bytes (rounded up to a multiple of alignment, a power of two) at that alignment.
// Throws std::bad_alloc when the rounded size does not fit or the memory cannot be obtained, so
// a caller never receives a null pointer as storage.
void* alignedMalloc(std::size_t size, std::size_t alignment);

// Returns memory of alignedMalloc; null is accepted and ignored.
void alignedFree(void* p);

// count x elementSize, throwing std::bad_array_new_length when the product does not fit.
std::size_t checkedBytes(std::size_t count, std::size_t elementSize);

}  // namespace mu
