// The pixel passes' one way to go parallel: column chunks on the host's worker threads.
#pragma once

#include <algorithm>

#include "host/Plugins.h"
#include "host/Threads.h"

namespace orvel::conversion::detail {

// Pixel passes run over columns in chunks of this many: one cache line of 32-bit pixels per row.
inline constexpr host::Int32 ColumnChunk = 16;

// Rows of a chunk read, worked on and written as one band: each row of a chunk lies on a cache
// line of its own, so the band's loads (and its stores) run back to back instead of every fresh
// line holding up the work on the row before it.
inline constexpr host::Int32 BandRows = 16;

// Runs fn(top, rows) for the bands of rows [0, height) of the chunk that starts at firstColumn,
// every row once. Each chunk starts at a band of its own and wraps round: workers on neighbouring
// chunks then never write neighbouring cache lines at the same time, which processors that fetch
// lines in adjacent pairs would pass back and forth between them.
template <typename Fn>
void ForEachBand(host::Int32 height, host::Int32 firstColumn, Fn&& fn) {
    const host::Int32 bands = (height + BandRows - 1) / BandRows;
    if (bands == 0)
        return;
    const host::Int32 start = (firstColumn / ColumnChunk) % bands;
    for (host::Int32 i = 0; i < bands; ++i) {
        const host::Int32 top = ((start + i) % bands) * BandRows;
        fn(top, std::min(BandRows, height - top));
    }
}

// Runs fn(firstColumn, endColumn, worker) for every chunk of up to 16 columns of [0, width) on the
// host's worker threads and returns when all have run. A chunk that runs on the main thread keeps
// the status bar's spinner turning.
template <typename Fn>
void ForEachColumnChunk(host::Int32 width, Fn&& fn) {
    const host::Int32 chunks = (width + ColumnChunk - 1) / ColumnChunk;
    host::ParallelFor(0, chunks, [&](host::Int32 chunk, host::Int32 worker) {
        if (host::GeIsMainThread())
            host::StatusSetSpin();
        const host::Int32 first = chunk * ColumnChunk;
        fn(first, std::min(first + ColumnChunk, width), worker);
    });
}

}  // namespace orvel::conversion::detail
