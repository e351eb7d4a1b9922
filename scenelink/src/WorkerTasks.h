// Background work of one owner (an entity manager's geometry checksums) on the process's bounded
// worker pool, so a scene walk of thousands of meshes starts no thread per mesh.
#pragma once

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <utility>

namespace ms {

// The pool's size follows the processors this process may use. Its threads never block on a
// task: a waiter helps run tasks until its owner's have finished.
class WorkerTasks {
public:
    WorkerTasks() = default;
    // Waits for every task.
    ~WorkerTasks() { wait(); }
    WorkerTasks(const WorkerTasks&) = delete;
    WorkerTasks& operator=(const WorkerTasks&) = delete;

    // Starts work, which must not throw. Several threads may start work at once.
    template <class Work>
    void run(Work&& work) {
        arena().execute([&] { group_.run(std::forward<Work>(work)); });
    }

    // Returns when every task started so far has finished; the calling thread runs tasks
    // meanwhile. Several threads may wait at once.
    void wait() {
        arena().execute([&] { group_.wait(); });
    }

private:
    // One arena bounds the threads that every owner's tasks share.
    static tbb::task_arena& arena() {
        static tbb::task_arena shared(tbb::task_arena::automatic);
        return shared;
    }

    tbb::task_group group_;
};

}  // namespace ms
