// Controls of the host's threads for tests and the runner: claiming the main thread, the host
// loop's turn at the main-thread jobs, and serial parallel-for.
#pragma once

#include "host/Threads.h"

namespace host {

// Makes the calling thread the host's main thread (a runner claims it at start).
void SetMainThread();
// The host loop's turn: runs every queued job on the calling (main) thread; returns how many.
Int32 ProcessMainThreadJobs();
// Serial mode runs every ParallelFor in order on the calling thread as worker 0.
void SetParallelSerial(bool serial);

}  // namespace host
