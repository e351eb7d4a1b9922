// Times a piece of work interleaved with its baseline in the same run, so both see the same
// machine, and reports x_baseline (the best time of the work over the best time of the
// baseline) and x_baseline_mean (the same over the means).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace orvel::bench {

struct BaselineTimes {
    double bestWork = 1e30;  // seconds
    double bestBaseline = 1e30;
};

// untimed runs after each pair, outside the timing (clean-up of what work left).
inline BaselineTimes measureAgainstBaseline(benchmark::State& state,
                                            const std::function<void()>& work,
                                            const std::function<void()>& baseline,
                                            const std::function<void()>& untimed = {}) {
    const auto timed = [](const std::function<void()>& f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    BaselineTimes best;
    double sumWork = 0, sumBaseline = 0;
    for (auto _ : state) {
        const double w = timed(work);
        const double b = timed(baseline);
        if (untimed) {
            state.PauseTiming();
            untimed();
            state.ResumeTiming();
        }
        best.bestWork = std::min(best.bestWork, w);
        best.bestBaseline = std::min(best.bestBaseline, b);
        sumWork += w;
        sumBaseline += b;
    }
    state.counters["x_baseline"] = best.bestWork / best.bestBaseline;
    state.counters["x_baseline_mean"] = sumWork / sumBaseline;
    return best;
}

}  // namespace orvel::bench
