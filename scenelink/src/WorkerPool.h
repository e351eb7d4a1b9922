// The bounded pool that runs the scene model's background work (geometry checksums), so a scene
// walk of thousands of meshes does not start a thread per mesh.
#pragma once

#include <future>
#include <utility>

namespace ms {

// Runs task on the pool, whose size follows the processors this process may use. Tasks start
// even when no thread of the pool is free to help a waiter, so a caller may block on the
// task's future.
void enqueueOnWorkerPool(std::packaged_task<void()> task);

// The future becomes ready when work has finished; what work threw is kept in it.
template <class Work>
std::future<void> runOnWorkerPool(Work&& work) {
    std::packaged_task<void()> task(std::forward<Work>(work));
    std::future<void> done = task.get_future();
    enqueueOnWorkerPool(std::move(task));
    return done;
}

}  // namespace ms
