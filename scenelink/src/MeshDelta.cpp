// Mesh deltas: strip against a base, merge a base back in, diff two meshes, and mix two meshes.
#include <utility>

#include "MeshArrays.h"
#include "ms/Mesh.h"
#include "mu/ArrayOps.h"

namespace ms {

using namespace mesh_arrays;

namespace {

// Tolerance handed to mu::nearEqualArray when attribute arrays are compared; topology arrays never
// use it and are compared exactly.
constexpr float kNearEnough = 0.0001f;

// The same arrays of two meshes side by side.
template <class M, class N, class F>
void forEachAttributePair(M& a, N& b, F&& f) {
    // The attributes strip, merge and diff compare or copy, and whose lengths lerp checks: points,
    // normals, tangents, colors, velocities and every UV set. An attribute missing from this list
    // is never stripped, refilled or compared.
    f(a.points, b.points);
    f(a.normals, b.normals);
    f(a.tangents, b.tangents);
    f(a.colors, b.colors);
    f(a.velocities, b.velocities);
    for (int i = 0; i < Mesh::kUVSetCount; ++i)
        f(a.m_uv[i], b.m_uv[i]);
}

// The topology arrays, compared with exact equality by strip and diff, so a single changed index
// keeps the whole array.
template <class M, class N, class F>
void forEachTopologyPair(M& a, N& b, F&& f) {
    f(a.counts, b.counts);
    f(a.indices, b.indices);
    f(a.material_ids, b.material_ids);
}

template <class T>
bool nearEqual(const mu::CopyOnWriteArray<T>& a, const mu::CopyOnWriteArray<T>& b) {
    // Sizes must match first; two empty arrays, or two arrays reading the same buffer, count as
    // equal without an element check.
    return a.size() == b.size() &&
           (a.empty() || a.cdata() == b.cdata() ||
            mu::nearEqualArray(a.cdata(), b.cdata(), a.size(), kNearEnough));
}

// out = a * (1 - t) + b * t, sized as a. out may be a or b.
template <class T, class Kernel>
void mixInto(mu::CopyOnWriteArray<T>& out, const mu::CopyOnWriteArray<T>& a,
             const mu::CopyOnWriteArray<T>& b, float t, Kernel kernel) {
    // When out is one of the inputs, the mix goes into a fresh array that is then moved into out.
    if (&out == &a || &out == &b) {
        // Resizing out would let go of the bytes it views, which are a's or b's.
        mu::CopyOnWriteArray<T> mixed;
        mixInto(mixed, a, b, t, kernel);
        out = std::move(mixed);
        return;
    }
    // The output takes a's length, so b must hold at least as many elements; lerp makes sure the
    // lengths are equal before calling. The old contents can go because the kernel writes every
    // element.
    out.resizeDiscard(a.size());
    if (!a.empty())
        kernel(out.data(), a.cdata(), b.cdata(), a.size(), t);
}

template <class T>
void mixInto(mu::CopyOnWriteArray<T>& out, const mu::CopyOnWriteArray<T>& a,
             const mu::CopyOnWriteArray<T>& b, float t) {
    // The default kernel is a plain per-element linear mix; normals and tangents pass their own
    // kernels.
    mixInto(out, a, b, t, [](T* o, const T* x, const T* y, std::size_t n, float s) {
        mu::lerpArray(o, x, y, n, s);
    });
}

}  // namespace

bool Mesh::isUnchanged() const {
    // Needs both the transform part and the mesh's own flag, which strip or diff set.
    return Transform::isUnchanged() && (meshDataFlags & MeshUnchanged) != 0;
}

bool Mesh::isTopologyUnchanged() const {
    return (meshDataFlags & TopologyUnchanged) != 0;
}

// Empties every array that matches base's, so only what changed remains. TopologyUnchanged is set
// when counts, indices and material_ids all match; MeshUnchanged also needs every attribute to
// match and equal refine_settings. Example: if only colors differ, all other arrays are cleared,
// colors is kept, TopologyUnchanged is set and MeshUnchanged is cleared.
bool Mesh::strip(const Entity& base) {
    if (!Transform::strip(base))
        return false;
    const auto& other = static_cast<const Mesh&>(base);  // Entity::strip checked the type
    bool topologyEqual = true;
    forEachTopologyPair(*this, other, [&](auto& mine, const auto& theirs) {
        if (mine == theirs)
            mine.clear();
        else
            topologyEqual = false;
    });
    bool attributesEqual = true;
    forEachAttributePair(*this, other, [&](auto& mine, const auto& theirs) {
        if (nearEqual(mine, theirs))
            mine.clear();
        else
            attributesEqual = false;
    });
    // Sets or clears one bit and leaves the other flags as they are.
    const auto setIf = [this](std::uint32_t bit, bool on) {
        meshDataFlags = on ? meshDataFlags | bit : meshDataFlags & ~bit;
    };
    setIf(TopologyUnchanged, topologyEqual);
    setIf(MeshUnchanged,
          topologyEqual && attributesEqual && refine_settings == other.refine_settings);
    return true;
}

bool Mesh::merge(const Entity& base) {
    if (!Transform::merge(base))
        return false;
    const auto& other = static_cast<const Mesh&>(base);  // Entity::merge checked the type
    // Merging into itself would copy each array onto itself, so there is nothing to do.
    if (&other == this)
        return true;
    // With MeshUnchanged nothing beyond the transform was kept, so everything is taken from base,
    // including submeshes, bones, blend shapes and bounds.
    if ((meshDataFlags & MeshUnchanged) != 0) {
        refine_settings = other.refine_settings;
        forEachAttributePair(*this, other, [](auto& mine, const auto& theirs) { mine = theirs; });
        forEachTopologyPair(*this, other, [](auto& mine, const auto& theirs) { mine = theirs; });
        submeshes = other.submeshes;
        root_bone = other.root_bone;
        bones = other.bones;
        blendshapes = other.blendshapes;
        bounds = other.bounds;
    } else {
        // Otherwise only empty arrays are refilled from base; an array that is empty in the delta
        // for any reason is filled in as well.
        const auto fillEmpty = [](auto& mine, const auto& theirs) {
            if (mine.empty())
                mine = theirs;
        };
        forEachAttributePair(*this, other, fillEmpty);
        forEachTopologyPair(*this, other, fillEmpty);
    }
    return true;
}

// Sets the same two flags as strip, from comparing a with b, but clears no array. A false return
// after Transform::diff leaves the transform part already updated.
bool Mesh::diff(const Entity& a, const Entity& b) {
    if (!Transform::diff(a, b))
        return false;
    const auto* ma = dynamic_cast<const Mesh*>(&a);
    const auto* mb = dynamic_cast<const Mesh*>(&b);
    if (ma == nullptr || mb == nullptr)
        return false;
    bool topologyEqual = true;
    forEachTopologyPair(
        *ma, *mb, [&](const auto& x, const auto& y) { topologyEqual = topologyEqual && x == y; });
    bool attributesEqual = true;
    forEachAttributePair(*ma, *mb, [&](const auto& x, const auto& y) {
        attributesEqual = attributesEqual && nearEqual(x, y);
    });
    const auto setIf = [this](std::uint32_t bit, bool on) {
        meshDataFlags = on ? meshDataFlags | bit : meshDataFlags & ~bit;
    };
    setIf(TopologyUnchanged, topologyEqual);
    setIf(MeshUnchanged,
          topologyEqual && attributesEqual && ma->refine_settings == mb->refine_settings);
    return true;
}

// Blends a and b into this mesh at t by out = a * (1 - t) + b * t, so t = 0 gives a's values.
// Topology is not mixed here. When any length differs it returns false without touching the mesh
// arrays.
bool Mesh::lerp(const Entity& a, const Entity& b, float t) {
    if (!Transform::lerp(a, b, t))
        return false;
    // A dynamic_cast on a reference throws std::bad_cast when the entity is not a Mesh.
    const auto& ma = dynamic_cast<const Mesh&>(a);
    const auto& mb = dynamic_cast<const Mesh&>(b);
    // Reading b up to a's length of an array b holds less of would run past its end.
    bool sameCounts = ma.indices.size() == mb.indices.size();
    forEachAttributePair(ma, mb, [&](const auto& x, const auto& y) {
        sameCounts = sameCounts && x.size() == y.size();
    });
    if (!sameCounts)
        return false;
    mixInto(points, ma.points, mb.points, t);
    for (int i = 0; i < kUVSetCount; ++i)
        mixInto(m_uv[i], ma.m_uv[i], mb.m_uv[i], t);
    mixInto(colors, ma.colors, mb.colors, t);
    mixInto(velocities, ma.velocities, mb.velocities, t);
    // Normals and tangents are mixed by their own mu kernels rather than by plain lerpArray.
    mixInto(normals, ma.normals, mb.normals, t, mu::lerpNormals);
    mixInto(tangents, ma.tangents, mb.tangents, t, mu::lerpTangents);
    // Bounds are recomputed from the mixed points.
    updateBounds();
    return true;
}

}  // namespace ms
