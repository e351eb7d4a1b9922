// The refinement steps that reshape a mesh before its vertices are split: baked transforms,
// mirrors, back faces and the reduction of bone weights.
#include <algorithm>
#include <cmath>
#include <vector>

#include "MeshRefineSupport.h"
#include "ms/Mesh.h"
#include "mu/AlignedArray.h"
#include "mu/ArrayOps.h"
#include "mu/RefineMath.h"

namespace ms {

using refine_support::forEachFace;

namespace {

// All 16 entries must lie within 0.0001 of the identity; a NaN entry fails the test, so that
// matrix is applied.
bool nearIdentity(const mu::Matrix4x4& m) {
    const mu::Matrix4x4 id = mu::Matrix4x4::identity();
    for (int i = 0; i < 16; ++i) {
        if (!(std::fabs(m.m[i] - id.m[i]) < 0.0001f))
            return false;
    }
    return true;
}

float dot(const mu::float3& a, const mu::float3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The mirror's reflections, by kind of value.
void reflectNone(void*, std::size_t, const mu::float3&) {}
void reflectDirections(mu::float3* v, std::size_t n, const mu::float3& normal) {
    mu::mirrorDirections(v, n, normal);
}
void reflectTangents(mu::float4* t, std::size_t n, const mu::float3& normal) {
    mu::mirrorTangents(t, n, normal);
}

// What a mirror appends to an array: for a per-point array the twins' sources' values, for a
// per-corner array every face's values in reverse order; the appended part is then reflected.
// Arrays of other counts stay as they are.
class MirrorAppender {
public:
    // Holds references to the mesh and the twin list, so it must not outlive either. mirror uses
    // it before indices and counts grow.
    MirrorAppender(const Mesh& mesh, const mu::AlignedArray<int>& twinSources, std::size_t points,
                   std::size_t corners, const mu::float3& normal)
        : mesh_(mesh),
          twinSources_(twinSources),
          points_(points),
          corners_(corners),
          normal_(normal) {}

    template <class T, class Reflect>
    void operator()(mu::CopyOnWriteArray<T>& array, Reflect reflect, bool perCorner = true) const {
        if (array.empty())
            return;
        // The per-point case is checked first, so an array whose length equals both counts is
        // treated as per point.
        if (array.size() == points_) {
            const std::size_t twins = twinSources_.size();
            array.resize(points_ + twins);
            T* a = array.data();
            for (std::size_t j = 0; j < twins; ++j)
                a[points_ + j] = a[twinSources_[j]];
            reflect(a + points_, twins, normal_);
        } else if (perCorner && array.size() == corners_) {
            array.resize(2 * corners_);
            T* a = array.data();
            // A refined mesh may hold corners past its last triple, which no face copies.
            std::fill(a + corners_, a + 2 * corners_, T{});
            forEachFace(mesh_.counts, corners_, [&](std::size_t first, std::size_t c) {
                // Each face is copied reversed, matching the reversed indices of the mirrored
                // faces. Example: corner values A, B, C become C, B, A.
                std::reverse_copy(a + first, a + first + c, a + corners_ + first);
            });
            reflect(a + corners_, corners_, normal_);
        }
    }

private:
    const Mesh& mesh_;
    const mu::AlignedArray<int>& twinSources_;
    std::size_t points_;
    std::size_t corners_;
    mu::float3 normal_;
};

// Appends the reversed corners of every face of 3 or more corners, as makeDoubleSided adds
// them, to a per-corner array; negate turns the appended values around.
template <class T, class Negate>
void appendBackCorners(const Mesh& mesh, mu::CopyOnWriteArray<T>& array, std::size_t corners,
                       std::size_t added, Negate negate) {
    // Faces of fewer than 3 corners append nothing, which matches how added is counted.
    array.resize(corners + added);
    T* a = array.data();
    std::size_t out = corners;
    forEachFace(mesh.counts, corners, [&](std::size_t first, std::size_t c) {
        if (c < 3)
            return;
        for (std::size_t i = c; i-- > 0;)
            a[out++] = negate(a[first + i]);
    });
}

// The weight of a bone at a point; a bone whose weights refinement dropped has none.
float weightAt(const BoneData& bone, std::size_t point) {
    return point < bone.weights.size() ? bone.weights[point] : 0.0f;
}

}  // namespace

// Near-identity matrices are skipped. Points get the full transform; normals and velocities get
// the direction part, and normals are normalised again.
void Mesh::applyTransform(const mu::Matrix4x4& m) {
    if (nearIdentity(m))
        return;
    mu::transformPointArray(m, points.cdata(), points.data(), points.size());
    mu::transformDirectionArray(m, normals.cdata(), normals.data(), normals.size());
    mu::normalizeArray(normals.data(), normals.size());
    mu::transformDirectionArray(m, velocities.cdata(), velocities.data(), velocities.size());
}

// Each point off the plane gets a twin appended after the originals; a point within 0.0001 of the
// plane maps to itself, so mirrored faces share it. Example: n = 4 with point 1 on the plane gives
// pointMap {4, 1, 5, 6} and twinSources {0, 2, 3}.
void Mesh::mirror(const mu::float3& planeNormal, float planeDistance) {
    const std::size_t n = points.size();
    const std::size_t k = indices.size();
    const bool inSpace = (refine_settings.flags & RefineSettings::MirrorInSpace) != 0;

    // Twins are decided on the points as given, before mirror_space moves them.
    mu::AlignedArray<int> pointMap;  // per point: itself on the plane, else its twin
    mu::AlignedArray<int> twinSources;
    pointMap.resizeDiscard(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::fabs(dot(points[i], planeNormal) - planeDistance) >= 0.0001f) {
            pointMap[i] = static_cast<int>(n + twinSources.size());
            twinSources.push_back(static_cast<int>(i));
        } else {
            pointMap[i] = static_cast<int>(i);
        }
    }
    const std::size_t twins = twinSources.size();

    // With MirrorInSpace the points move into mirror_space, the twins are reflected there, and
    // every point is moved back by the inverse.
    if (inSpace)
        mu::transformPointArray(refine_settings.mirror_space, points.cdata(), points.data(), n);
    points.resize(n + twins);
    mu::float3* p = points.data();
    for (std::size_t j = 0; j < twins; ++j)
        p[n + j] = p[twinSources[j]];
    mu::mirrorPoints(p + n, twins, planeNormal, planeDistance);
    if (inSpace) {
        mu::transformPointArray(mu::invertAffine(refine_settings.mirror_space), p, p, n + twins);
    }

    // The faces' attributes first: they walk the faces as they stood before the copies.
    const MirrorAppender append(*this, twinSources, n, k, planeNormal);
    append(normals, reflectDirections);
    append(tangents, reflectTangents);
    for (auto& uv : m_uv)
        append(uv, reflectNone);
    append(colors, reflectNone);
    append(velocities, reflectDirections, false);
    // Only weights with one value per point get twin values.
    for (const auto& bone : bones) {
        if (bone->weights.size() == n)
            append(bone->weights, reflectNone, false);
    }
    for (const auto& shape : blendshapes) {
        for (const auto& frame : shape->frames) {
            append(frame->points, reflectDirections, false);
            append(frame->normals, reflectDirections);
            append(frame->tangents, reflectDirections, false);
        }
    }
    // Mirrored faces keep their materials: the second half copies the first.
    if (!material_ids.empty()) {
        const std::size_t f = material_ids.size();
        material_ids.resize(2 * f);
        std::copy_n(material_ids.data(), f, material_ids.data() + f);
    }

    indices.resize(2 * k);
    int* idx = indices.data();
    // Zeroed, so corners past the last face in a refined mesh hold index 0, a point that exists
    // whenever there are indices.
    std::fill(idx + k, idx + 2 * k, 0);
    // Each mirrored face takes its corners in reverse, mapped to twins, so its winding matches the
    // reflection. Example: face (0,1,2) becomes (pointMap[2], pointMap[1], pointMap[0]).
    forEachFace(counts, k, [&](std::size_t first, std::size_t c) {
        for (std::size_t i = 0; i < c; ++i)
            idx[k + first + i] = pointMap[static_cast<std::size_t>(idx[first + c - 1 - i])];
    });
    if (!counts.empty()) {
        const std::size_t f = counts.size();
        counts.resize(2 * f);
        std::copy_n(counts.data(), f, counts.data() + f);
    }
}

// Adds a reversed copy of every face with 3 or more corners. No points are added: back faces reuse
// the front faces' points.
void Mesh::makeDoubleSided() {
    const std::size_t n = points.size();
    const std::size_t k = indices.size();
    const std::size_t f = refine_support::faceCount(*this);
    std::size_t added = 0;
    // Example: counts {4, 2, 3} give added = 7, because the 2-corner face is skipped.
    forEachFace(*this, [&](std::size_t, std::size_t c) { added += c >= 3 ? c : 0; });
    if (added == 0)
        return;

    const auto keep = [](const auto& v) { return v; };
    const auto negate3 = [](const mu::float3& v) { return mu::float3{-v.x, -v.y, -v.z}; };
    // Tangents turn their direction around but keep w.
    const auto negate4 = [](const mu::float4& v) { return mu::float4{-v.x, -v.y, -v.z, v.w}; };

    // Material ids are per face and are copied once for each back face, in face order.
    if (material_ids.size() == f) {
        material_ids.reserve(f + f);
        std::size_t face = 0;
        forEachFace(*this, [&](std::size_t, std::size_t c) {
            if (c >= 3)
                material_ids.push_back(material_ids[face]);
            ++face;
        });
    }
    // An array is per corner only when its length is k and not n.
    const bool normalsPerCorner = normals.size() != n && normals.size() == k;
    const bool tangentsPerCorner = tangents.size() != n && tangents.size() == k;
    if (normalsPerCorner)
        appendBackCorners(*this, normals, k, added, negate3);
    if (tangentsPerCorner)
        appendBackCorners(*this, tangents, k, added, negate4);
    for (auto& uv : m_uv) {
        if (uv.size() == k && !uv.empty())
            appendBackCorners(*this, uv, k, added, keep);
    }
    if (colors.size() == k && !colors.empty())
        appendBackCorners(*this, colors, k, added, keep);

    // The faces themselves last: the walks above read them as they were.
    const bool hadCounts = !counts.empty();
    // Indices are reversed like the attributes, with the same point numbers.
    appendBackCorners(*this, indices, k, added, keep);
    if (hadCounts) {
        for (std::size_t face = 0; face < f; ++face) {
            if (counts[face] >= 3)
                counts.push_back(counts[face]);
        }
    }
    // Per-point normals and tangents become per corner, so that back faces carry their front
    // faces' values.
    if (!normals.empty() && normals.size() == n)
        refine_support::gather(normals, indices.cdata(), indices.size());
    if (!tangents.empty() && tangents.size() == n)
        refine_support::gather(tangents, indices.cdata(), indices.size());
}

void Mesh::setupBoneWeights4() {
    const std::size_t n = points.size();
    bone_weights4.resize(n);
    std::fill_n(bone_weights4.data(), n, BoneWeights4{});
    std::vector<BoneWeight> pairs;
    for (std::size_t i = 0; i < n; ++i) {
        pairs.clear();
        for (std::size_t b = 0; b < bones.size(); ++b) {
            const float w = weightAt(*bones[b], i);
            if (w > 0.0f)
                pairs.push_back({w, static_cast<std::int32_t>(b)});
        }
        // Up to 4 influences keep bone order; more are cut to the 4 heaviest.
        if (pairs.size() > 4) {
            std::partial_sort(
                pairs.begin(), pairs.begin() + 4, pairs.end(),
                [](const BoneWeight& a, const BoneWeight& b) { return a.weight > b.weight; });
        }
        BoneWeights4& out = bone_weights4[i];
        float sum = 0.0f;
        for (std::size_t s = 0; s < std::min<std::size_t>(pairs.size(), 4); ++s) {
            out.weights[s] = pairs[s].weight;
            out.indices[s] = pairs[s].index;
            sum += pairs[s].weight;
        }
        if (sum != 0.0f) {
            const float inverse = 1.0f / sum;
            for (float& w : out.weights)
                w *= inverse;
        }
    }
}

// Two passes: the first counts positive weights per point and lays out offsets; the second fills
// each point's run.
void Mesh::setupBoneWeightsVariable() {
    const std::size_t n = points.size();
    bone_offsets.resize(n);
    bone_counts.resize(n);
    std::int32_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        int m = 0;
        // At most 255 influences, the first ones in bone order.
        for (std::size_t b = 0; b < bones.size() && m < 255; ++b)
            m += weightAt(*bones[b], i) > 0.0f ? 1 : 0;
        bone_offsets[i] = total;
        bone_counts[i] = static_cast<std::uint8_t>(m);
        total += m;
    }
    bone_weights.resize(static_cast<std::size_t>(total));
    std::fill_n(bone_weights.data(), bone_weights.size(), BoneWeight{});
    std::vector<mu::BoneWeight> pairs;
    for (std::size_t i = 0; i < n; ++i) {
        pairs.clear();
        // The second pass stops at the stored count, so it takes the same bones as the first.
        for (std::size_t b = 0; b < bones.size() && pairs.size() < bone_counts[i]; ++b) {
            const float w = weightAt(*bones[b], i);
            if (w > 0.0f)
                pairs.push_back({w, static_cast<std::int32_t>(b)});
        }
        mu::normalizeWeights(pairs.data(), static_cast<int>(pairs.size()));
        // Weights are normalised first, then stored heaviest first.
        std::sort(pairs.begin(), pairs.end(), [](const mu::BoneWeight& a, const mu::BoneWeight& b) {
            return a.weight > b.weight;
        });
        BoneWeight* out = bone_weights.data() + bone_offsets[i];
        for (const mu::BoneWeight& pair : pairs)
            *out++ = {pair.weight, pair.index};
    }
}

}  // namespace ms
