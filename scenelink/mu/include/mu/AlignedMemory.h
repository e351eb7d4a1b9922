// Aligned storage for the mesh math arrays, with size arithmetic that cannot wrap.
#pragma once

#include <cstddef>

namespace mu {

// Returns size bytes (rounded up to a multiple of alignment, a power of two) at that alignment.
// Throws std::bad_alloc when the rounded size does not fit or the memory cannot be obtained, so
// a caller never receives a null pointer as storage. Large blocks ask for huge pages.
void* alignedMalloc(std::size_t size, std::size_t alignment);

// Blocks at least this large are worth asking for transparent huge pages.
inline constexpr std::size_t kHugePageAdviceBytes = std::size_t{4} << 20;

// Asks for transparent huge pages over the whole 2 MiB pages inside [data, data + bytes) when
// bytes is at least kHugePageAdviceBytes: first touch of fresh memory then faults once per
// 2 MiB instead of once per 4 KiB, which is most of the cost of filling a large array. A
// refusal changes nothing.
void adviseHugePages(const void* data, std::size_t bytes);

// Returns memory of alignedMalloc; null is accepted and ignored.
void alignedFree(void* p);

// count x elementSize, throwing std::bad_array_new_length when the product does not fit.
std::size_t checkedBytes(std::size_t count, std::size_t elementSize);

}  // namespace mu
