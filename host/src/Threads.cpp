// Main-thread jobs and the TBB-backed parallel-for.
#include "host/Threads.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host/standin/Threads.h"

namespace host {
namespace {

// The function-local static takes the id of the thread making the first call, and SetMainThread
// can later replace it through the returned reference.
std::thread::id& mainThreadId() {
    static std::thread::id id = std::this_thread::get_id();
    return id;
}
// Captures the thread that runs static initialisation: the process's main thread.
[[maybe_unused]] const std::thread::id g_capturedMain = mainThreadId();

// While set, the worker count is 1, the worker index is 0, and ParallelFor runs its body inline in
// index order.
std::atomic<bool> g_serial{false};

// A job finishes exactly once through Finish: with ran true after Run, or with ran false when
// cancelled. Wait reports which of the two happened.
class Job : public MainThreadJob {
public:
    explicit Job(std::function<void()> fn) : fn_(std::move(fn)) {}

    void Run() {
        fn_();
        Finish(true);
    }
    // done_ is set under the same lock the waiter's predicate reads, so a wakeup cannot slip
    // between its check and its sleep.
    void Finish(bool ran) {
        std::lock_guard guard(lock_);
        done_ = true;
        ran_ = ran;
        cv_.notify_all();
    }
    bool Wait() override;
    bool IsDone() const override {
        std::lock_guard guard(lock_);
        return done_;
    }

private:
    std::function<void()> fn_;
    mutable std::mutex lock_;
    std::condition_variable cv_;
    bool done_ = false;
    bool ran_ = false;
};

struct JobQueue {
    std::mutex lock;
    std::deque<std::shared_ptr<Job>> jobs;
};

JobQueue& queue() {
    static JobQueue q;
    return q;
}

// On the main thread the job can only finish if someone drains the queue, so the waiter drains it
// itself and yields while the queue is empty. The condition wait after that returns at once
// because done_ is already set. On other threads it blocks until the main thread runs or cancels
// the job.
bool Job::Wait() {
    if (GeIsMainThread()) {
        // Nobody else serves the queue while the main thread waits.
        while (!IsDone()) {
            if (ProcessMainThreadJobs() == 0)
                std::this_thread::yield();
        }
    }
    std::unique_lock guard(lock_);
    cv_.wait(guard, [this] { return done_; });
    return ran_;
}

}  // namespace

bool GeIsMainThread() {
    return std::this_thread::get_id() == mainThreadId();
}
void SetMainThread() {
    mainThreadId() = std::this_thread::get_id();
}

std::shared_ptr<MainThreadJob> ExecuteOnMainThread(std::function<void()> fn) {
    auto job = std::make_shared<Job>(std::move(fn));
    // On the main thread the function runs before this returns, so the returned job is already
    // done.
    if (GeIsMainThread()) {
        job->Run();
        return job;
    }
    auto& q = queue();
    std::lock_guard guard(q.lock);
    q.jobs.push_back(job);
    return job;
}

Int32 ProcessMainThreadJobs() {
    auto& q = queue();
    Int32 count = 0;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::lock_guard guard(q.lock);
            if (q.jobs.empty())
                break;
            job = std::move(q.jobs.front());
            q.jobs.pop_front();
        }
        job->Run();
        ++count;
    }
    return count;
}

// Only jobs still waiting in the queue can be cancelled. A job already taken for running, or one
// that has finished, gives false. Its waiters are woken outside the queue lock.
bool CancelMainThreadJob(const std::shared_ptr<MainThreadJob>& job) {
    std::shared_ptr<Job> dropped;
    {
        auto& q = queue();
        std::lock_guard guard(q.lock);
        const auto found = std::find_if(q.jobs.begin(), q.jobs.end(),
                                        [&](const auto& queued) { return queued == job; });
        if (found == q.jobs.end())
            return false;
        dropped = std::move(*found);
        q.jobs.erase(found);
    }
    dropped->Finish(false);
    return true;
}

void CancelMainThreadJobs() {
    std::deque<std::shared_ptr<Job>> dropped;
    {
        auto& q = queue();
        std::lock_guard guard(q.lock);
        // The swap empties the queue in one step under the lock. Every dropped job is then
        // finished with ran false, after the lock is released.
        dropped.swap(q.jobs);
    }
    for (auto& job : dropped)
        job->Finish(false);
}

Int32 GetWorkerThreadCount() {
    return g_serial ? 1 : static_cast<Int32>(tbb::this_task_arena::max_concurrency());
}

Int32 GetCurrentWorkerIndex() {
    if (g_serial)
        return 0;
    const int index = tbb::this_task_arena::current_thread_index();
    // A negative index, which TBB reports for a thread outside any arena, maps to worker 0.
    return index < 0 ? 0 : index;
}

void SetParallelSerial(bool serial) {
    g_serial = serial;
}

void ParallelFor(Int32 from, Int32 to, const std::function<void(Int32, Int32)>& body,
                 Int32 chunkSize) {
    if (from >= to)
        return;
    if (g_serial) {
        for (Int32 i = from; i < to; ++i)
            body(i, 0);
        return;
    }
    // simple_partitioner splits ranges until each chunk is no larger than the grain. For example,
    // 0 to 10 with chunkSize 4 gives chunks of at most 4 indices. Sizes below 1 become 1.
    const auto grain = static_cast<size_t>(chunkSize < 1 ? 1 : chunkSize);
    tbb::parallel_for(
        tbb::blocked_range<Int32>(from, to, grain),
        [&](const tbb::blocked_range<Int32>& range) {
            // The worker index is read once per chunk, because a chunk runs entirely on one
            // thread.
            const Int32 worker = GetCurrentWorkerIndex();
            for (Int32 i = range.begin(); i != range.end(); ++i)
                body(i, worker);
        },
        tbb::simple_partitioner());
}

}  // namespace host
