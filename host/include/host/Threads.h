// The host's threads: the main-thread marker, main-thread jobs served by the host loop, and
// the parallel-for that runs a body over an index range on the worker threads.
#pragma once

#include <functional>
#include <memory>

#include "host/Types.h"

namespace host {

// True on the host's main thread (the thread that started the process, unless a runner
// claims it).
bool GeIsMainThread();

// A closure handed to the main thread.
class MainThreadJob {
public:
    virtual ~MainThreadJob() = default;
    // Blocks until the job has run (true) or was cancelled at shutdown (false). Called on the
    // main thread for a job that has not run yet, it serves the queue while it waits.
    virtual bool Wait() = 0;
    virtual bool IsDone() const = 0;
};

// Runs fn at once when called on the main thread; otherwise queues it for the host loop.
std::shared_ptr<MainThreadJob> ExecuteOnMainThread(std::function<void()> fn);
// Drops the job when it has not started yet: it never runs and its waiters return false. False
// when it already ran, is running or was dropped before.
bool CancelMainThreadJob(const std::shared_ptr<MainThreadJob>& job);
// Drops every queued job without running it; their waiters return false.
void CancelMainThreadJobs();

// Parallel-for: body(index, workerIndex) for every index in [from, to), in dynamic chunks of
// at most chunkSize indices; returns when all are done. Worker indices lie in
// [0, GetWorkerThreadCount()).
void ParallelFor(Int32 from, Int32 to, const std::function<void(Int32 index, Int32 worker)>& body,
                 Int32 chunkSize = 1);
Int32 GetWorkerThreadCount();
// The index of the calling worker thread inside a ParallelFor body (0 outside one).
Int32 GetCurrentWorkerIndex();

}  // namespace host
