// Topology check and the point-to-face connection table.
#include "mu/MeshTopology.h"

#include <algorithm>

#include "FaceWalk.h"

namespace mu {

// Faces are walked with a visitor that does nothing, and every face the walk skips is recorded.
// endsEarly is set when the walk's returned count is below the number of faces.
TopologyReport checkTopology(std::span<const int> counts, std::span<const int> indices,
                             std::size_t pointCount) {
    TopologyReport report;
    report.walkedFaces = detail::walkFaces(
        counts, indices, pointCount, [](int, int, int) {},
        [&](int face) { report.skippedFaces.push_back(face); });
    report.endsEarly = report.walkedFaces < static_cast<int>(counts.size());
    return report;
}

// Builds a per-point table in two passes. The first counts each point's uses, and prefix sums turn
// the counts into offsets. Example: uses 2, 0, 3 give offsets 0, 2, 2 and 5 entries.
void MeshConnectionInfo::build(std::span<const int> indices, std::span<const int> counts,
                               std::span<const float3> points) {
    const std::size_t pointCount = points.size();
    useCounts.resizeDiscard(pointCount);
    offsets.resizeDiscard(pointCount);

    int* uses = useCounts.data();
    const int* idx = indices.data();
    std::fill_n(uses, pointCount, 0);
    detail::walkFaces(counts, indices, pointCount, [&](int, int first, int c) {
        for (int i = first; i < first + c; ++i)
            ++uses[idx[i]];
    });

    int sum = 0;
    for (std::size_t p = 0; p < pointCount; ++p) {
        offsets[p] = sum;
        sum += uses[p];
    }

    // One entry per corner of the faces walked: the index count unless faces were skipped.
    faces.resizeDiscard(static_cast<std::size_t>(sum));
    corners.resizeDiscard(static_cast<std::size_t>(sum));
    // The counts are reset to serve as fill cursors; after the second pass they equal the use
    // counts again.
    std::fill_n(uses, pointCount, 0);
    const int* offs = offsets.data();
    int* entryFaces = faces.data();
    int* entryCorners = corners.data();
    detail::walkFaces(counts, indices, pointCount, [&](int face, int first, int c) {
        for (int i = first; i < first + c; ++i) {
            const int p = idx[i];
            const int slot = offs[p] + uses[p]++;
            entryFaces[slot] = face;
            entryCorners[slot] = i;
        }
    });
}

}  // namespace mu
