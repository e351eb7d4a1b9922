#include "WorkerPool.h"

#include <tbb/task_arena.h>

namespace ms {
namespace {

tbb::task_arena& workerArena() {
    static tbb::task_arena arena(tbb::task_arena::automatic);
    return arena;
}

// The arena calls its jobs as const objects; a packaged task runs once and changes state.
struct Job {
    mutable std::packaged_task<void()> task;
    void operator()() const { task(); }
};

}  // namespace

// enqueue, unlike spawning into the caller's arena, guarantees a thread for the task even when
// every worker is busy elsewhere and the caller only blocks on the future.
void enqueueOnWorkerPool(std::packaged_task<void()> task) {
    workerArena().enqueue(Job{std::move(task)});
}

}  // namespace ms
