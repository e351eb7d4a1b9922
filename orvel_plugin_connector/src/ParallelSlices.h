// Work over a range, split across the workers only when it is large enough to pay for it.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstddef>

namespace orvel::connector {

// Runs body(begin, end) over [0, count): on the calling thread below two grains, otherwise in
// slices of at least one grain across the workers, all finished before this returns.
template <typename Body>
void forSlices(std::size_t count, std::size_t grain, const Body& body) {
    if (count < 2 * grain) {
        body(std::size_t{0}, count);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, grain),
                      [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
}

}  // namespace orvel::connector
