// The hit sender's queue: unbounded, first in first out, one mutex, one condition variable.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "orvel/shell/AnalyticsHit.h"

namespace orvel::shell {

class AnalyticsHitQueue {
public:
    // Appends and wakes one waiter.
    void push(AnalyticsHit hit);

    // Waiting: blocks until a hit is there and takes the oldest. Not waiting: the oldest hit,
    // or an invalid empty hit when there is none.
    AnalyticsHit pop(bool wait);

    // Drops every queued hit.
    void clear();

private:
    std::mutex mutex_;
    std::condition_variable pushed_;
    std::deque<AnalyticsHit> hits_;
};

}  // namespace orvel::shell
