// A lock for a value copied in and out in a few instructions, where a thread waiting a moment
// costs less than putting it to sleep.
#pragma once

#include <atomic>
#include <thread>

namespace orvel::shell {

class SpinLock {
public:
    void lock() {
        while (flag_.test_and_set(std::memory_order_acquire)) {
            while (flag_.test(std::memory_order_relaxed))
                std::this_thread::yield();
        }
    }
    void unlock() { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_;
};

}  // namespace orvel::shell
