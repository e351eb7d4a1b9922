// Plain and smooth-angle polygon normals.
#include "mu/PolygonNormals.h"

#include <algorithm>
#include <cmath>

#include "FaceWalk.h"
#include "mu/AlignedArray.h"
#include "mu/ArrayOps.h"
#include "mu/MeshTopology.h"

namespace mu {
namespace {

float3 operator-(const float3& a, const float3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float3 cross(const float3& a, const float3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const float3& a, const float3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void add(float3& sum, const float3& v) {
    sum.x += v.x;
    sum.y += v.y;
    sum.z += v.z;
}

// (p1 - p0) x (p2 - p0) of a face of 3 or more corners, its second and third corner swapped
// under flip.
float3 faceNormal(const float3* points, const int* face, bool flip) {
    const float3& p0 = points[face[0]];
    const float3& p1 = points[face[flip ? 2 : 1]];
    const float3& p2 = points[face[flip ? 1 : 2]];
    return cross(p1 - p0, p2 - p0);
}

void zeroed(CopyOnWriteArray<float3>& normals, std::size_t n) {
    normals.resizeDiscard(n);
    std::fill_n(normals.data(), n, float3{0, 0, 0});
}

}  // namespace

// Each point gets the sum of the normals of its faces of 3 or more corners, normalised. The result
// always returns true.
bool generatePolygonNormals(CopyOnWriteArray<float3>& normals, std::span<const float3> points,
                            std::span<const int> counts, std::span<const int> indices, bool flip) {
    zeroed(normals, points.size());
    float3* out = normals.data();
    const int* idx = indices.data();
    detail::walkFaces(counts, indices, points.size(), [&](int, int first, int c) {
        if (c < 3)
            return;
        const float3 n = faceNormal(points.data(), idx + first, flip);
        for (int i = first; i < first + c; ++i)
            add(out[idx[i]], n);
    });
    normalizeArray(out, normals.size());
    return true;
}

// Normals are per corner. Each is the normalised sum of the unit normals of the faces around the
// corner's point that lie within angle degrees of the corner's own face.
void generatePolygonNormalsWithSmoothAngle(CopyOnWriteArray<float3>& normals,
                                           std::span<const float3> points,
                                           std::span<const int> counts,
                                           std::span<const int> indices, float angle, bool flip) {
    MeshConnectionInfo connection;
    connection.build(indices, counts, points);

    const int* idx = indices.data();
    AlignedArray<float3> faceNormals;
    faceNormals.resizeDiscard(counts.size());
    // Faces under 3 corners, and faces the walk skips, keep a zero normal, so they add nothing to
    // any sum.
    std::fill_n(faceNormals.data(), counts.size(), float3{0, 0, 0});
    detail::walkFaces(counts, indices, points.size(), [&](int face, int first, int c) {
        if (c >= 3)
            faceNormals[static_cast<std::size_t>(face)] =
                faceNormal(points.data(), idx + first, flip);
    });
    normalizeArray(faceNormals.data(), faceNormals.size());

    zeroed(normals, indices.size());
    float3* out = normals.data();
    // Degrees are turned into radians, and the cosine is lowered slightly as a tolerance. Example:
    // an angle of 60 gives a threshold of 0.499. A face's own non-zero normal always passes.
    const float threshold = std::cos(angle * 0.017453292f) - 0.001f;
    const float3* faceN = faceNormals.data();
    const int* entryFaces = connection.faces.data();
    detail::walkFaces(counts, indices, points.size(), [&](int face, int first, int c) {
        if (c < 3)
            return;
        const float3 own = faceN[face];
        for (int corner = first; corner < first + c; ++corner) {
            const auto p = static_cast<std::size_t>(idx[corner]);
            const int* around = entryFaces + connection.offsets[p];
            const int aroundCount = connection.useCounts[p];
            float3 sum = {0, 0, 0};
            for (int e = 0; e < aroundCount; ++e) {
                const float3& other = faceN[around[e]];
                if (dot(own, other) > threshold)
                    add(sum, other);
            }
            out[corner] = sum;
        }
    });
    normalizeArray(out, normals.size());
}

}  // namespace mu
