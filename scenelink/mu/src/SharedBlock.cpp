// Reference-counted blocks: a cache-line header holding the count sits before the elements.
#include "mu/detail/SharedBlock.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "mu/AlignedMemory.h"

namespace mu::detail {
namespace {

// One header sits at the very start of each allocation, and the elements begin kBlockAlignment
// bytes after it. holders is the number of owners of the block, so the memory is freed only when
// the last owner lets go.
struct Header {
    std::atomic<std::size_t> holders;
};
static_assert(sizeof(Header) <= kBlockAlignment);

// Steps back exactly kBlockAlignment bytes from an element pointer to reach its header. data must
// be a non-null pointer that blockAllocate returned. The const is cast away because retain and
// release take const pointers but still change the count.
Header* headerOf(const void* data) {
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
    return std::launder(reinterpret_cast<Header*>(bytes - kBlockAlignment));
}

}  // namespace

// The header gets a whole kBlockAlignment slot, so the elements stay aligned as well. A new block
// starts with one holder, the caller. A count of 0 allocates nothing and yields nullptr, and every
// function here treats nullptr as the empty block.
void* blockAllocate(std::size_t count, std::size_t elementSize) {
    if (count == 0)
        return nullptr;
    const std::size_t bytes = checkedBytes(count, elementSize);
    // Guards the bytes + kBlockAlignment sum against wrapping past the size_t maximum before it is
    // passed to the allocator.
    if (bytes > std::numeric_limits<std::size_t>::max() - kBlockAlignment) {
        throw std::bad_array_new_length();
    }
    auto* block =
        static_cast<unsigned char*>(alignedMalloc(bytes + kBlockAlignment, kBlockAlignment));
    new (block) Header{1};
    return block + kBlockAlignment;
}

// The caller must already hold a reference to the block.
void blockRetain(const void* data) {
    if (data != nullptr)
        headerOf(data)->holders.fetch_add(1, std::memory_order_relaxed);
}

void blockRelease(const void* data) {
    if (data == nullptr)
        return;
    Header* header = headerOf(data);
    // fetch_sub returns the value before the decrement, so 1 means this caller was the last
    // holder. acq_rel lets that last holder see the writes of earlier holders before the block is
    // destroyed.
    if (header->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        header->~Header();
        // The header's address is the pointer alignedMalloc returned, so that is the address
        // passed back to alignedFree.
        alignedFree(header);
    }
}

// More than one holder means a write in place would also be seen by the other holders.
bool blockShared(const void* data) {
    return data != nullptr && headerOf(data)->holders.load(std::memory_order_acquire) > 1;
}

// Copies the first usedCount elements into a new block of newCount, then drops this caller's
// reference. If other holders remain, the old block stays alive for them. usedCount must not
// exceed newCount.
void* blockReallocate(const void* data, std::size_t usedCount, std::size_t newCount,
                      std::size_t elementSize) {
    void* fresh = blockAllocate(newCount, elementSize);
    if (usedCount != 0)
        std::memcpy(fresh, data, usedCount * elementSize);
    blockRelease(data);
    return fresh;
}

// capacity is updated through the reference. Example: size 3, capacity 4, n 5 gives
// grownCapacity(3, 5) = max(6, 5) = 6; three elements are copied and capacity becomes 6.
void* blockReserve(void* data, std::size_t size, std::size_t& capacity, std::size_t n,
                   std::size_t elementSize) {
    if (capacity >= n)
        return data;
    const std::size_t grown = grownCapacity(size, n);
    void* fresh = blockReallocate(data, size, grown, elementSize);
    capacity = grown;
    return fresh;
}

// For callers that will overwrite every element, so no element is ever copied. If the block is too
// small, a new grown block replaces it. If it is shared, a new block of the same capacity replaces
// it, leaving the other holders' copy untouched. Otherwise the block is kept as it is.
void* blockDiscard(void* data, std::size_t size, std::size_t& capacity, std::size_t n,
                   std::size_t elementSize) {
    if (capacity < n) {
        const std::size_t grown = grownCapacity(size, n);
        void* fresh = blockAllocate(grown, elementSize);
        blockRelease(data);
        capacity = grown;
        return fresh;
    }
    return blockShared(data) ? blockReallocate(data, 0, capacity, elementSize) : data;
}

// Doubles size, saturating at the size_t maximum instead of wrapping, and never returns less than
// n. Example: size 10, n 11 gives 20; size 0, n 1 gives 1.
std::size_t grownCapacity(std::size_t size, std::size_t n) {
    const std::size_t doubled = size > std::numeric_limits<std::size_t>::max() / 2
                                    ? std::numeric_limits<std::size_t>::max()
                                    : size * 2;
    return std::max(doubled, n);
}

}  // namespace mu::detail
