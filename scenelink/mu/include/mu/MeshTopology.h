// The face structure of a polygon mesh given as face sizes and a corner index array: the check
// every face-walking helper applies, and the table of the faces and corners around each point.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "mu/AlignedArray.h"
#include "mu/Vector.h"

namespace mu {

// What the mesh helpers make of a face list. They walk the faces in order with a corner cursor
// that moves by every face's count; a face naming a point outside [0, point count) is skipped
// (it emits and adds nothing), and a negative count or a face running past the index array ends
// the walk. A valid mesh has no skipped faces and walks to its last face.
struct TopologyReport {
    std::vector<int> skippedFaces;  // faces naming a point outside the points, in face order
    int walkedFaces = 0;            // faces before the end of the walk
    bool endsEarly = false;         // a negative count or a face past the index array ended it

    bool valid() const { return skippedFaces.empty() && !endsEarly; }
};

TopologyReport checkTopology(std::span<const int> counts, std::span<const int> indices,
                             std::size_t pointCount);

// Per point, the faces and corners that refer to it: a point p's entries are faces[i] and
// corners[i] for i in [offsets[p], offsets[p] + useCounts[p]), in face order. Skipped faces
// (see TopologyReport) have no entries.
struct MeshConnectionInfo {
    AlignedArray<int> useCounts;  // per point: the corners naming it
    AlignedArray<int> offsets;    // per point: exclusive prefix sum of useCounts
    AlignedArray<int> faces;      // per entry: the face
    AlignedArray<int> corners;    // per entry: the corner's position in the index array

    // Two linear passes over the corners; faces and corners get one entry per corner of the
    // faces walked (the index count for a valid mesh whose faces use every index).
    void build(std::span<const int> indices, std::span<const int> counts,
               std::span<const float3> points);
};

}  // namespace mu
