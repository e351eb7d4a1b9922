// Times a piece of work interleaved with its baseline in the same run, each first in every other
// iteration, so both see the same machine and neither always finds the caches as the other left
// them; reports x_baseline (the best time of the work over the best time of the baseline) and
// x_baseline_mean (the same over the means).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace orvel::bench {

// The median of a run's values (the upper one of an even count); 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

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
    bool workFirst = true;
    for (auto _ : state) {
        double w = 0, b = 0;
        if (workFirst) {
            w = timed(work);
            b = timed(baseline);
        } else {
            b = timed(baseline);
            w = timed(work);
        }
        workFirst = !workFirst;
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
