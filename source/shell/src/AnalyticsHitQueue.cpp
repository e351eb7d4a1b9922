// The hit sender's queue.
#include "orvel/shell/AnalyticsHitQueue.h"

namespace orvel::shell {

void AnalyticsHitQueue::push(AnalyticsHit hit) {
    {
        std::lock_guard lock(mutex_);
        hits_.push_back(std::move(hit));
    }
    // Notifies after the lock is released, so the woken pop can take the mutex at once.
    pushed_.notify_one();
}

// With wait, blocks until a hit exists. Without it, an empty queue returns a default-constructed
// hit.
AnalyticsHit AnalyticsHitQueue::pop(bool wait) {
    std::unique_lock lock(mutex_);
    if (wait) {
        pushed_.wait(lock, [&] { return !hits_.empty(); });
    } else if (hits_.empty()) {
        return {};
    }
    AnalyticsHit hit = std::move(hits_.front());
    hits_.pop_front();
    return hit;
}

void AnalyticsHitQueue::clear() {
    std::lock_guard lock(mutex_);
    hits_.clear();
}

}  // namespace orvel::shell
