// The main-thread marker, main-thread jobs and the parallel-for.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/Threads.h"
#include "host/standin/Threads.h"

using namespace host;

namespace {

// Starting at 7 rather than 0 lets the check confirm that indices below the range are never
// visited. The vector is sized to kTo, so every index the body receives is addressable.
TEST(ParallelFor, VisitsEveryIndexOnceWithWorkerIndicesInRange) {
    constexpr Int32 kFrom = 7, kTo = 10007;
    std::vector<std::atomic<int>> visits(kTo);
    std::atomic<int> badWorker{0};
    const Int32 workers = GetWorkerThreadCount();
    ASSERT_GE(workers, 1);
    ParallelFor(
        kFrom, kTo,
        [&](Int32 i, Int32 worker) {
            visits[static_cast<size_t>(i)]++;
            // The worker index must lie in 0..workers-1 and must match GetCurrentWorkerIndex on
            // the running thread. Failures are counted atomically because the body runs
            // concurrently.
            if (worker < 0 || worker >= workers || worker != GetCurrentWorkerIndex())
                badWorker++;
        },
        16);
    for (Int32 i = 0; i < kTo; ++i)
        ASSERT_EQ(visits[static_cast<size_t>(i)], i < kFrom ? 0 : 1) << i;
    EXPECT_EQ(badWorker, 0);
}

TEST(ParallelFor, SerialModeRunsInOrderOnTheCaller) {
    // The serial setting is global, so it is switched back off right after the loop, before the
    // order is checked. While it is on, the body runs in index order on the calling main thread
    // with worker 0.
    SetParallelSerial(true);
    std::vector<Int32> order;
    ParallelFor(0, 5, [&](Int32 i, Int32 worker) {
        EXPECT_EQ(worker, 0);
        EXPECT_TRUE(GeIsMainThread());
        order.push_back(i);
    });
    SetParallelSerial(false);
    EXPECT_EQ(order, (std::vector<Int32>{0, 1, 2, 3, 4}));
    // An empty range such as 3..3 must never call the body.
    ParallelFor(3, 3, [](Int32, Int32) { FAIL(); });
}

TEST(MainThread, JobFromWorkerIsQueuedAndWaitedFor) {
    EXPECT_TRUE(GeIsMainThread());
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> waited{false};
    std::thread worker([&] {
        EXPECT_FALSE(GeIsMainThread());
        // The caller is not the main thread, so the job is queued. It must not be reported as done
        // unless its function already ran on the main thread.
        auto job = ExecuteOnMainThread([&] { ranOnMain = GeIsMainThread(); });
        EXPECT_FALSE(job->IsDone() && !ranOnMain);
        waited = job->Wait();
    });
    // The host loop serves the queue until the worker's wait has returned.
    while (!waited) {
        // The worker blocks in Wait, so without this loop serving the queue the test would hang.
        ProcessMainThreadJobs();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(MainThread, JobOnMainThreadRunsAtOnce) {
    bool ran = false;
    // On the main thread the job runs inside ExecuteOnMainThread itself, so nothing is left in the
    // queue afterwards.
    auto job = ExecuteOnMainThread([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(job->IsDone());
    EXPECT_TRUE(job->Wait());
    EXPECT_EQ(ProcessMainThreadJobs(), 0);
}

TEST(MainThread, CancelledJobReleasesItsWaiter) {
    std::atomic<bool> queued{false};
    bool result = true;
    bool ran = false;
    std::thread worker([&] {
        auto job = ExecuteOnMainThread([&] { ran = true; });
        queued = true;
        // Wait returns false when the job was cancelled instead of run.
        result = job->Wait();
    });
    // The flag is set only after ExecuteOnMainThread returns, so the job is already queued when
    // CancelMainThreadJobs runs.
    while (!queued)
        std::this_thread::yield();
    CancelMainThreadJobs();
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(ran);
}

TEST(MainThread, CancellingOneJobDropsOnlyThatOne) {
    std::shared_ptr<MainThreadJob> kept, dropped;
    std::atomic<bool> keptRan{false}, droppedRan{false};
    bool droppedWait = true;
    std::thread worker([&] {
        kept = ExecuteOnMainThread([&] { keptRan = true; });
        dropped = ExecuteOnMainThread([&] { droppedRan = true; });
    });
    // Joining guarantees both jobs are queued before anything is cancelled. The worker only queues
    // the jobs and never waits on them.
    worker.join();
    std::thread waiter([&] { droppedWait = dropped->Wait(); });
    // Cancelling succeeds only for a job still in the queue. It wakes the waiter with false and
    // marks the job done.
    EXPECT_TRUE(CancelMainThreadJob(dropped));
    waiter.join();
    EXPECT_FALSE(droppedWait);
    EXPECT_TRUE(dropped->IsDone());
    EXPECT_FALSE(CancelMainThreadJob(dropped));  // already dropped

    // Only the kept job is left in the queue, so exactly one job is processed.
    EXPECT_EQ(ProcessMainThreadJobs(), 1);
    EXPECT_TRUE(keptRan);
    EXPECT_FALSE(droppedRan);
    EXPECT_TRUE(kept->Wait());
    EXPECT_FALSE(CancelMainThreadJob(kept));  // already ran
    EXPECT_FALSE(CancelMainThreadJob(nullptr));
}

}  // namespace
