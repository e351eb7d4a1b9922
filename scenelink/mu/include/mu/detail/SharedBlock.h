// Reference-counted 64-byte-aligned element storage behind the mesh math arrays, so that a copy
// of an array can keep the block it views alive after the array it came from is gone.
#pragma once

#include <cstddef>

namespace mu::detail {

// Alignment of every block's elements: a cache line, and at least what the kernels' records need.
inline constexpr std::size_t kBlockAlignment = 64;

// A new block for count elements of elementSize bytes, held once; null when count is 0.
// Throws std::bad_alloc (or std::bad_array_new_length) instead of returning null storage.
void* blockAllocate(std::size_t count, std::size_t elementSize);

// Adds a holder to the block whose elements start at data (null is ignored).
void blockRetain(const void* data);

// Drops a holder; the last one frees the block (null is ignored).
void blockRelease(const void* data);

// True while more than one holder keeps the block.
bool blockShared(const void* data);

// A new block of newCount elements holding the first usedCount elements of data, which is
// released afterwards (data may be null when usedCount is 0).
void* blockReallocate(const void* data, std::size_t usedCount, std::size_t newCount,
                      std::size_t elementSize);

// Storage of data (holding size elements) grown to hold at least n: unchanged when capacity
// already suffices, else max(2 x size, n) elements with the size elements copied over.
void* blockReserve(void* data, std::size_t size, std::size_t& capacity, std::size_t n,
                   std::size_t elementSize);

// Storage for n elements of unspecified contents that no copy shares: a block of max(2 x size,
// n) elements when capacity is short, a fresh block of the same capacity when copies still
// view the current one, else the current block.
void* blockDiscard(void* data, std::size_t size, std::size_t& capacity, std::size_t n,
                   std::size_t elementSize);

// Capacity after growing an array of size elements to hold n: twice the size, at least n.
std::size_t grownCapacity(std::size_t size, std::size_t n);

}  // namespace mu::detail
