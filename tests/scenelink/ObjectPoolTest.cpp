// Object pools: the same object comes back reset, last in first out, counters, copies keeping an
// object in use, records keeping or dropping fields, a failed wrap, and many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "WireTestSupport.h"
#include "ms/InstanceInfo.h"
#include "ms/ObjectPool.h"
#include "ms/PropertyInfo.h"
#include "mu/MemoryStream.h"

namespace pooltest {

// A pooled type of the tests' own, so that counters start where the test expects them.
struct Probe {
    // value is what the pool's reset clears. owner tags which thread holds the object, so the
    // many-thread test can catch one object handed to two holders at once.
    int value = 0;
    std::atomic<int> owner{0};
};

// Only value is cleared here; the first test checks that it is 0 on reuse. owner is cleared by the
// threads themselves before they let an object go.
void resetForPool(Probe& probe) {
    probe.value = 0;
}

}  // namespace pooltest

namespace {

using pooltest::Probe;
using Pool = ms::ObjectPool<Probe>;

TEST(ObjectPool, DroppedObjectComesBackResetAndLastInFirstOut) {
    // instance() is one pool shared by every test in the process, so the counters are read first
    // and only changes from these values are checked.
    const int created = Pool::instance().createdCount();
    const int inUse = Pool::instance().inUseCount();

    auto first = ms::makePooled<Probe>();
    first->value = 42;
    Probe* const address = first.get();
    // Dropping the only shared_ptr returns the object to the pool, bringing inUse back to where it
    // was.
    first.reset();
    EXPECT_EQ(Pool::instance().inUseCount(), inUse);

    auto again = ms::makePooled<Probe>();
    EXPECT_EQ(again.get(), address);
    EXPECT_EQ(again->value, 0) << "reset before it went back";
    EXPECT_EQ(Pool::instance().inUseCount(), inUse + 1);

    auto second = ms::makePooled<Probe>();
    Probe* const secondAddress = second.get();
    // New objects are made only when no free one is left. With created 4 and inUse 3 there is one
    // spare, so two live objects force one creation: 5 = max(4, 5).
    EXPECT_EQ(Pool::instance().createdCount(), std::max(created, inUse + 2));
    again.reset();
    second.reset();
    // second was returned last, so it is the first to be handed out again.
    EXPECT_EQ(ms::makePooled<Probe>().get(), secondAddress) << "the one dropped last";
}

TEST(ObjectPool, CopiesKeepTheObjectInUse) {
    const int inUse = Pool::instance().inUseCount();
    auto object = ms::makePooled<Probe>();
    // Copies share one control block, so the object goes back only when the last copy is released.
    auto copy = object;
    object.reset();
    EXPECT_EQ(Pool::instance().inUseCount(), inUse + 1);
    copy->value = 1;
    copy.reset();
    EXPECT_EQ(Pool::instance().inUseCount(), inUse);
}

// Refuses every allocation, as when a control block cannot be had.
template <class T>
struct RefusingAllocator {
    using value_type = T;
    RefusingAllocator() = default;
    template <class U>
    RefusingAllocator(const RefusingAllocator<U>&) {}
    T* allocate(std::size_t) { throw std::bad_alloc(); }
    void deallocate(T*, std::size_t) {}
    // Every instance compares equal, since the allocator holds no state.
    friend bool operator==(const RefusingAllocator&, const RefusingAllocator&) = default;
};

TEST(ObjectPool, ObjectWhoseControlBlockFailsGoesStraightBack) {
    // Taking and dropping one object leaves it first in line, so the failing call below must be
    // the one that takes it.
    auto held = ms::makePooled<Probe>();
    Probe* const address = held.get();
    held.reset();
    const int inUse = Pool::instance().inUseCount();
    EXPECT_THROW(ms::makePooled<Probe>(RefusingAllocator<Probe>()), std::bad_alloc);
    EXPECT_EQ(Pool::instance().inUseCount(), inUse);
    // Getting the same address back shows the object was returned to the pool, not lost, when
    // wrapping it failed.
    EXPECT_EQ(ms::makePooled<Probe>().get(), address);
}

TEST(ObjectPool, PropertyRecordKeepsItsFieldsButNotABorrowedPayload) {
    auto record = ms::PropertyInfo::create();
    record->name = "DCC_CONFIG";
    record->type = ms::PropertyInfo::String;
    record->intValue = 1;
    record->setString("{}", 2);
    ms::PropertyInfo* const address = record.get();
    record.reset();

    auto again = ms::PropertyInfo::create();
    // A returned property record keeps its name, type, intValue and owned payload. Only the checks
    // on a borrowed payload further down show anything being dropped.
    ASSERT_EQ(again.get(), address);
    EXPECT_EQ(again->name, "DCC_CONFIG");
    EXPECT_EQ(again->type, ms::PropertyInfo::String);
    EXPECT_EQ(again->intValue, 1);
    EXPECT_EQ(std::string(again->data.cdata(), again->data.size()), "{}");

    {
        // Read from a buffer that is gone before the record is taken again.
        ms::PropertyInfo source;
        source.name = "borrowed";
        source.setString("payload", 7);
        const std::string bytes =
            scenelink_testing::written([&](std::ostream& os) { source.serialize(os); });
        mu::MemoryStream memory(bytes.data(), bytes.size());
        again->deserialize(memory);
        // A non-null view means the payload read from the memory stream borrows the stream's bytes
        // and was not copied.
        ASSERT_NE(again->data.view(), nullptr);
        // The record is released inside the block, before the buffer it borrows from goes away.
        again.reset();
    }
    auto reused = ms::PropertyInfo::create();
    ASSERT_EQ(reused.get(), address);
    EXPECT_EQ(reused->name, "borrowed");
    // On reuse the borrowed view is let go and the payload is empty, even though the name read in
    // is kept.
    EXPECT_EQ(reused->data.view(), nullptr);
    EXPECT_TRUE(reused->data.empty());
}

TEST(ObjectPool, InstanceRecordGoesBackEmptyKeepingItsHash) {
    auto record = ms::InstanceInfo::create();
    record->hash = 77;
    record->text0 = "a";
    record->text1 = "b";
    record->matrices.push_back(mu::Matrix4x4::identity());
    ms::InstanceInfo* const address = record.get();
    record.reset();
    auto again = ms::InstanceInfo::create();
    ASSERT_EQ(again.get(), address);
    // The hash survives the return, while both texts and the matrices list are emptied.
    EXPECT_EQ(again->hash, 77u);
    EXPECT_TRUE(again->text0.empty());
    EXPECT_TRUE(again->text1.empty());
    EXPECT_TRUE(again->matrices.empty());
}

TEST(ObjectPool, EightThreadsTakeAndReturn) {
    const int created = Pool::instance().createdCount();
    const int inUse = Pool::instance().inUseCount();
    std::atomic<int> sharedByTwo{0};
    std::vector<std::thread> threads;
    for (int t = 1; t <= 8; ++t) {
        threads.emplace_back([t, &sharedByTwo] {
            for (int round = 0; round < 2000; ++round) {
                std::vector<std::shared_ptr<Probe>> held;
                // Each round takes between 1 and 3 objects (round % 3 + 1), so no thread ever
                // holds more than three.
                for (int k = 0; k <= round % 3; ++k) {
                    held.push_back(ms::makePooled<Probe>());
                    int expected = 0;
                    // The object is claimed by swapping owner from 0 to this thread's number.
                    // Finding anything other than 0 means another holder still has it.
                    if (!held.back()->owner.compare_exchange_strong(expected, t))
                        ++sharedByTwo;
                }
                // owner is cleared before the objects are dropped, because the pool's reset leaves
                // it as it is.
                for (auto& p : held)
                    p->owner = 0;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(sharedByTwo, 0) << "an object was handed to two holders";
    EXPECT_EQ(Pool::instance().inUseCount(), inUse);
    // At most 8 threads × 3 objects are held at once, so the pool never needs more than inUse +
    // 24. For example, created 10 and inUse 0 allow at most 24.
    EXPECT_LE(Pool::instance().createdCount(), std::max(created, inUse + 8 * 3));
}

}  // namespace
