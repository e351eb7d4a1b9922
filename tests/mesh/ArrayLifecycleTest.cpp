// Aligned and copy-on-write arrays: every state change of the lifecycle, run under the
// sanitizers so that a copy reading freed storage or a leaked block fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#include "mu/AlignedArray.h"
#include "mu/AlignedMemory.h"
#include "mu/CopyOnWriteArray.h"

namespace {

using Array = mu::CopyOnWriteArray<int>;

// Copies the elements into a vector so whole contents can be compared in one expectation; an empty
// array gives an empty vector.
std::vector<int> contents(const Array& a) {
    return {a.cbegin(), a.cend()};
}

// True when the address is a multiple of 64 bytes, the alignment every owned block in these tests
// must have.
bool aligned64(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % 64 == 0;
}

// What every row starts from: memory standing in for a stream buffer, and an owning array.
struct World {
    // The memory that viewBuffer lends to a; after every row the loop checks it still holds 1 to
    // 5, so no operation may write through a view.
    std::vector<int> buffer{1, 2, 3, 4, 5};
    // Filled with three elements and shrunk below, so rows that copy or move it start from size 3
    // and capacity 3.
    Array owner;
    // The array under test: every common expectation in the table is checked on it.
    Array a;
    World() {
        for (int v : {10, 11, 12})
            owner.push_back(v);
        // Three push_back calls leave capacity 4 (1, 2, 4, as PushBackCapacitiesDouble shows);
        // shrinking makes it exactly 3, which the copy rows expect.
        owner.shrink_to_fit();
    }
    // a views all five ints without owning them.
    void viewBuffer() { a.share(buffer.data(), buffer.size()); }
};

// viewing is compared with view() being non-null; an empty contents with a non-zero size means the
// elements go unchecked.
struct Expect {
    bool viewing;
    std::size_t size;
    std::size_t capacity;
    std::vector<int> contents;
};

struct Row {
    const char* name;
    std::function<void(World&)> run;
    Expect expect;
    // Optional extra check, run after the common ones.
    std::function<void(World&)> check = nullptr;
};

TEST(CopyOnWriteArray, LifecycleTable) {
    // The buffer's values, used both as expected contents of full views and to prove the buffer
    // was never written.
    const std::vector<int> buf = {1, 2, 3, 4, 5};
    const Row rows[] = {
        {"default construction is owning and empty",
         [](World&) {},
         {false, 0, 0, {}},
         [](World& w) { EXPECT_EQ(w.a.cdata(), nullptr); }},
        {"copy views the owner's elements",
         [](World& w) { w.a = Array(w.owner); },
         {true, 3, 3, {10, 11, 12}},
         [](World& w) { EXPECT_EQ(w.a.cdata(), w.owner.cdata()); }},
        {"writing through a copy detaches it and leaves the source",
         [](World& w) {
             // Copy assignment makes a view the owner's block (the row expects viewing, and the
             // copy row compares data pointers).
             w.a = w.owner;
             // A non-const element write detaches a into its own block of capacity 3 before
             // writing.
             w.a[0] = 99;
         },
         {false, 3, 3, {99, 11, 12}},
         [](World& w) {
             EXPECT_EQ(contents(w.owner), (std::vector<int>{10, 11, 12}));
         }},
        {"writing through the owner leaves an earlier copy unchanged",
         [](World& w) {
             // a views the owner's block before the owner is written.
             w.a = w.owner;
             // The owner moves to fresh storage for this write; a keeps viewing the old block and
             // still reads 10, 11, 12.
             w.owner[1] = 77;
         },
         {true, 3, 3, {10, 11, 12}},
         [](World& w) {
             EXPECT_EQ(contents(w.owner), (std::vector<int>{10, 77, 12}));
         }},
        {"a copy outlives its source",
         [](World& w) {
             Array source;
             // source owns a copy of the first four buffer ints.
             source.assign(w.buffer.data(), 4);
             // source is destroyed at the end of this lambda, so a's view must keep the block
             // alive; under the sanitizers a freed block would fail here.
             w.a = source;
         },
         {true, 4, 4, {1, 2, 3, 4}}},
        {"a copy of a copy outlives both",
         [](World& w) {
             Array source;
             source.assign(w.buffer.data(), 2);
             // middle views source's block; resetting source and then ending the lambda leaves a
             // as the last holder.
             Array middle(source);
             source = Array();
             w.a = middle;
         },
         {true, 2, 2, {1, 2}}},
        {"share borrows the memory",
         [](World& w) { w.viewBuffer(); },
         {true, 5, 5, buf},
         [](World& w) { EXPECT_EQ(w.a.cdata(), w.buffer.data()); }},
        {"share releases owned storage first",
         [](World& w) {
             // a owns three copied ints; share must release them (a leak would be reported) before
             // viewing all five.
             w.a.assign(w.buffer.data(), 3);
             w.viewBuffer();
         },
         {true, 5, 5, buf}},
        {"detach copies the view into aligned storage",
         [](World& w) {
             w.viewBuffer();
             // detach copies the five viewed ints into owned storage sized exactly 5.
             w.a.detach();
         },
         {false, 5, 5, buf},
         [](World& w) {
             EXPECT_NE(w.a.cdata(), w.buffer.data());
             EXPECT_TRUE(aligned64(w.a.cdata()));
         }},
        {"detach of an empty view owns nothing",
         [](World& w) {
             // A view of zero elements; detaching it allocates nothing, so capacity is 0.
             w.a.share(w.buffer.data(), 0);
             w.a.detach();
         },
         {false, 0, 0, {}}},
        {"resizeDiscard on a view copies nothing and owns exactly n",
         [](World& w) {
             w.viewBuffer();
             // resizeDiscard leaves the borrowed memory, allocates exactly 3 and copies nothing,
             // so the row leaves contents unchecked.
             w.a.resizeDiscard(3);
         },
         {false, 3, 3, {}},
         [](World& w) { EXPECT_NE(w.a.cdata(), w.buffer.data()); }},
        {"resizeDiscard(0) on a view leaves nothing",
         [](World& w) {
             w.viewBuffer();
             // Size 0 means no allocation at all, so cdata becomes null.
             w.a.resizeDiscard(0);
         },
         {false, 0, 0, {}},
         [](World& w) { EXPECT_EQ(w.a.cdata(), nullptr); }},
        {"resizeDiscard grows to twice the size",
         [](World& w) {
             w.a.assign(w.buffer.data(), 5);
             // a owns 5 with capacity 5; 6 exceeds it, and the new capacity is 2 * 5 = 10, not 6.
             w.a.resizeDiscard(6);
         },
         {false, 6, 10, {}}},
        {"resizeDiscard on a shared owner leaves the copy intact",
         [](World& w) {
             w.a = w.owner;
             // The owner is shared with a, so it takes new storage of 2 and a keeps viewing the
             // old three values.
             w.owner.resizeDiscard(2);
             w.owner[0] = 5;
         },
         {true, 3, 3, {10, 11, 12}}},
        {"reserve on a view below its size copies out",
         [](World& w) {
             w.viewBuffer();
             // reserve never drops below the size: the view is still copied out, keeping all 5
             // with capacity 5.
             w.a.reserve(2);
         },
         {false, 5, 5, buf}},
        {"reserve on a view above its size grows to twice the size",
         [](World& w) {
             w.viewBuffer();
             // 8 is above 5 but below 2 * 5, so capacity becomes 10.
             w.a.reserve(8);
         },
         {false, 5, 10, buf}},
        {"reserve on a view far above twice the size takes n",
         [](World& w) {
             w.viewBuffer();
             // 16 is above 2 * 5 = 10, so capacity becomes exactly 16.
             w.a.reserve(16);
         },
         {false, 5, 16, buf}},
        {"reserve within the capacity changes nothing, even below the size",
         [](World& w) {
             w.a = std::move(w.owner);
             const int* before = w.a.cdata();
             // a owns capacity 3; 1 is within it, so the block is kept even though 1 is below the
             // size.
             w.a.reserve(1);
             EXPECT_EQ(w.a.cdata(), before);
         },
         {false, 3, 3, {10, 11, 12}}},
        {"reserve on an empty array allocates exactly n",
         [](World& w) { w.a.reserve(7); },
         {false, 0, 7, {}}},
        {"resize on a view keeps the first elements",
         [](World& w) {
             w.viewBuffer();
             // The view is copied out at its full capacity of 5, then the size drops to 3 keeping
             // 1, 2, 3.
             w.a.resize(3);
         },
         {false, 3, 5, {1, 2, 3}}},
        {"push_back on a view detaches and grows",
         [](World& w) {
             w.viewBuffer();
             // The view has size 5 and capacity 5, so the sixth element detaches into capacity 10.
             w.a.push_back(6);
         },
         {false, 6, 10, {1, 2, 3, 4, 5, 6}}},
        {"push_back at size 10 and capacity 10 doubles",
         [](World& w) {
             w.a.reserve(10);
             // Ten pushes fill capacity 10; the eleventh doubles it to 20.
             for (int i = 0; i < 11; ++i)
                 w.a.push_back(i);
         },
         {false, 11, 20, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}},
        {"push_back of an element of the array itself",
         [](World& w) {
             w.a = std::move(w.owner);
             // The pushed value lives in the block being replaced (3 grows to 6), so it must be
             // read before that block is freed.
             w.a.push_back(w.a.cdata()[0]);
         },
         {false, 4, 6, {10, 11, 12, 10}}},
        {"clear on a view keeps the view",
         [](World& w) {
             w.viewBuffer();
             w.a.clear();
             // clear keeps the view with capacity 5, and shrink_to_fit on a view changes nothing.
             w.a.shrink_to_fit();
         },
         {true, 0, 5, {}},
         [](World& w) { EXPECT_EQ(w.a.view(), w.buffer.data()); }},
        {"shrink_to_fit after clear releases owned storage",
         [](World& w) {
             w.a = std::move(w.owner);
             w.a.clear();
             // Owned, empty storage is freed outright: capacity 0 and null data.
             w.a.shrink_to_fit();
         },
         {false, 0, 0, {}},
         [](World& w) { EXPECT_EQ(w.a.cdata(), nullptr); }},
        {"shrink_to_fit moves into storage of exactly size elements",
         [](World& w) {
             w.a.reserve(8);
             w.a.push_back(4);
             w.a.push_back(5);
             // Capacity 8 holding 2 elements moves into a block of exactly 2.
             w.a.shrink_to_fit();
         },
         {false, 2, 2, {4, 5}}},
        {"self-assignment changes nothing",
         [](World& w) {
             w.a = std::move(w.owner);
             const int* before = w.a.cdata();
             Array& same = w.a;
             // Assigning through a reference to itself must keep the same block, not release it
             // first.
             w.a = same;
             EXPECT_EQ(w.a.cdata(), before);
         },
         {false, 3, 3, {10, 11, 12}}},
        {"copy assignment over an owning array releases its storage",
         [](World& w) {
             w.a.assign(w.buffer.data(), 5);
             // a's five owned ints are released and a then views the owner's three.
             w.a = w.owner;
         },
         {true, 3, 3, {10, 11, 12}}},
        {"assigning a copy of itself back to the owner",
         [](World& w) {
             Array copy(w.owner);
             // copy views the owner's own block, so this assignment must not release that block
             // while copy still refers to it.
             w.owner = copy;
             w.a = w.owner;
         },
         {true, 3, 3, {10, 11, 12}}},
        {"move construction takes all fields",
         [](World& w) {
             w.a = Array(std::move(w.owner));
             // The moved-from owner is left empty with null data.
             EXPECT_EQ(w.owner.size(), 0u);
             EXPECT_EQ(w.owner.cdata(), nullptr);
         },
         {false, 3, 3, {10, 11, 12}}},
        {"assign on a view copies without touching the borrowed memory",
         [](World& w) {
             w.viewBuffer();
             const int fresh[] = {7, 8};
             // assign replaces the view with an owned copy of exactly 2 and leaves the buffer as
             // it was.
             w.a.assign(fresh, 2);
         },
         {false, 2, 2, {7, 8}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a fresh World, so rows cannot affect one another.
        World w;
        row.run(w);
        EXPECT_EQ(w.a.view() != nullptr, row.expect.viewing);
        EXPECT_EQ(w.a.size(), row.expect.size);
        EXPECT_EQ(w.a.capacity(), row.expect.capacity);
        // Rows listing no contents but a non-zero size (the resizeDiscard rows) skip this
        // comparison.
        if (!row.expect.contents.empty() || row.expect.size == 0) {
            EXPECT_EQ(contents(w.a), row.expect.contents);
        }
        // Any owned, non-null block must be 64-byte aligned.
        if (w.a.view() == nullptr && w.a.cdata() != nullptr) {
            EXPECT_TRUE(aligned64(w.a.cdata()));
        }
        EXPECT_EQ(w.buffer, buf) << "borrowed memory was written";
        if (row.check)
            row.check(w);
    }
}

// Capacity starts at 1 and doubles when a push finds size equal to capacity: the fifth push, at
// size 4 and capacity 4, makes it 8.
TEST(CopyOnWriteArray, PushBackCapacitiesDouble) {
    Array a;
    std::vector<std::size_t> seen;
    for (int i = 0; i < 20; ++i) {
        a.push_back(i);
        seen.push_back(a.capacity());
    }
    const std::vector<std::size_t> expected = {1,  2,  4,  4,  8,  8,  8,  8,  16, 16,
                                               16, 16, 16, 16, 16, 16, 32, 32, 32, 32};
    EXPECT_EQ(seen, expected);
}

// a and b view the same address and are equal; a and c hold equal values at different addresses
// and are also equal; a value change or a shorter size makes them differ.
TEST(CopyOnWriteArray, EqualityComparesAddressesThenBytes) {
    std::vector<int> buffer = {1, 2, 3};
    Array a, b, c;
    a.share(buffer.data(), 3);
    b.share(buffer.data(), 3);
    c.assign(buffer.data(), 3);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == c);
    c[2] = 4;
    EXPECT_FALSE(a == c);
    b.share(buffer.data(), 2);
    EXPECT_FALSE(a == b);
}

TEST(CopyOnWriteArray, SizeArithmeticNeverWraps) {
    Array a;
    // max / 2 ints is more bytes than size_t can hold; the size arithmetic must throw bad_alloc
    // rather than wrap, and a stays empty.
    EXPECT_THROW(a.resize(std::numeric_limits<std::size_t>::max() / 2), std::bad_alloc);
    EXPECT_THROW(a.resizeDiscard(std::numeric_limits<std::size_t>::max() / 4 + 1), std::bad_alloc);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_THROW(mu::alignedMalloc(std::numeric_limits<std::size_t>::max() - 10, 64),
                 std::bad_alloc);
    // max / 3 times 4 overflows, so the checked product throws.
    EXPECT_THROW(mu::checkedBytes(std::numeric_limits<std::size_t>::max() / 3, 4), std::bad_alloc);
}

TEST(AlignedMemory, RoundsAndAligns) {
    void* p = mu::alignedMalloc(1, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned64(p));
    mu::alignedFree(p);
    // Freeing null is accepted; a request of 0 bytes still returns a non-null block that must be
    // freed.
    mu::alignedFree(nullptr);
    p = mu::alignedMalloc(0, 64);
    EXPECT_NE(p, nullptr);
    mu::alignedFree(p);
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(AlignedMemory, FailedAllocationThrows) {
    // A request of 2^62 bytes must throw bad_alloc instead of returning null.
    EXPECT_THROW(mu::alignedMalloc(std::size_t{1} << 62, 64), std::bad_alloc);
}
#endif

TEST(AlignedArray, GrowsOwnsAndSwapsWithACopyOnWriteArray) {
    static_assert(!std::is_copy_constructible_v<mu::AlignedArray<int>>);
    static_assert(!std::is_copy_assignable_v<mu::AlignedArray<int>>);
    mu::AlignedArray<int> scratch;
    scratch.reserve(4);
    EXPECT_EQ(scratch.capacity(), 4u);
    scratch.resize(6);
    // resize beyond the capacity of 4 grows to exactly 6, not to a doubled capacity.
    EXPECT_EQ(scratch.capacity(), 6u);
    EXPECT_TRUE(aligned64(scratch.data()));
    for (int i = 0; i < 6; ++i)
        scratch[i] = i;

    std::vector<int> buffer = {1, 2, 3};
    Array viewing;
    viewing.share(buffer.data(), 3);
    // viewing takes scratch's six-element block; scratch gets the three viewed ints copied out, so
    // writing scratch leaves the buffer alone.
    scratch.swap(viewing);
    EXPECT_EQ(viewing.view(), nullptr);
    EXPECT_EQ(contents(viewing), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(viewing.capacity(), 6u);
    ASSERT_EQ(scratch.size(), 3u);
    EXPECT_NE(scratch.data(), buffer.data());
    scratch[0] = 42;  // writes only the detached copy
    EXPECT_EQ(buffer[0], 1);

    Array copy(viewing);  // a copy still views the block the scratch array is about to take
    scratch.swap(viewing);
    scratch[0] = -1;
    // copy must keep reading 0, so the block scratch now writes cannot be the one copy still
    // views.
    EXPECT_EQ(copy.cdata()[0], 0);

    scratch.resizeDiscard(100);
    EXPECT_EQ(scratch.size(), 100u);
    // resizeDiscard on this array allocates exactly the requested 100.
    EXPECT_EQ(scratch.capacity(), 100u);
}

}  // namespace
