// Mesh refinement: a mesh as the host describes it turned into the renderer's indexed form. The
// input check, the normals, the split into vertices and index buffers, the tangents and the
// check of the per-point arrays; the reshaping steps stand in MeshReshape.cpp.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "MeshArrays.h"
#include "MeshRefineSupport.h"
#include "ms/Mesh.h"
#include "mu/AlignedArray.h"
#include "mu/ArrayOps.h"
#include "mu/MeshRefiner.h"
#include "mu/PolygonNormals.h"
#include "mu/RefineMath.h"
#include "orvel/platform/DebugOutput.h"

namespace ms {

namespace refine_support {

// vsnprintf cuts a longer text to 1023 characters and always ends it with a terminator.
void warn(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The view runs up to the first terminator, so its length is that of the formatted text or of
    // its cut.
    std::string_view line(text);
    // The texts end with a line end, which the platform's call adds itself.
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    orvel::platform::debugOutput(line);
}

}  // namespace refine_support

namespace {

using mesh_arrays::makeEmpty;
using refine_support::forEachFace;
using refine_support::warn;
using RS = RefineSettings;

// A read-only view that stays valid only until the array is resized or reassigned.
template <class T>
std::span<const T> spanOf(const mu::CopyOnWriteArray<T>& array) {
    return {array.cdata(), array.size()};
}

// A refined mesh keeps its faces in submeshes, its indices relative to their splits.
bool inRefinedForm(const Mesh& mesh) {
    // All three must hold. refine sets the flags to NoReindex when it ends, and splitAndIndex
    // empties counts, so a mesh that went through splitting and has submeshes is in this form.
    return (mesh.refine_settings.flags & RS::NoReindex) != 0 && mesh.counts.empty() &&
           !mesh.submeshes.empty();
}

// Every index must lie in [0, points). With counts, each count must be non-negative and the counts
// must add up to the index count; in refined form, each submesh's range must lie within the
// indices; otherwise the indices must form whole triangles. Example: counts {4, 3} need exactly 7
// indices.
bool topologyValid(const Mesh& mesh) {
    const std::size_t k = mesh.indices.size();
    // Signed 64-bit values, so a negative index fails the test instead of wrapping to a large
    // unsigned value.
    const auto n = static_cast<std::int64_t>(mesh.points.size());
    for (const std::int32_t i : mesh.indices) {
        if (i < 0 || i >= n)
            return false;
    }
    if (!mesh.counts.empty()) {
        // A 64-bit sum, so many large counts cannot overflow before they are compared.
        std::int64_t sum = 0;
        for (const std::int32_t c : mesh.counts) {
            if (c < 0)
                return false;
            sum += c;
        }
        return sum == static_cast<std::int64_t>(k);
    }
    if (inRefinedForm(mesh)) {
        for (const Submesh& sm : mesh.submeshes) {
            // Example: an offset of 6 with a count of 3 over 8 indices reaches 9 > 8 and is
            // rejected.
            if (sm.index_count < 0 || sm.index_offset < 0 ||
                std::int64_t{sm.index_offset} + sm.index_count > static_cast<std::int64_t>(k))
                return false;
        }
        return true;
    }
    return k % 3 == 0;
}

// Drops what the steps could not use without reading past an array, each with its warning.
void checkInput(Mesh& mesh) {
    // Bad topology drops all face data but keeps points and attributes; the later steps then see
    // an empty triangle list.
    if (!topologyValid(mesh)) {
        warn("SceneLink warning: Mesh::refine(): invalid topology\n");
        makeEmpty(mesh.counts);
        makeEmpty(mesh.indices);
        makeEmpty(mesh.material_ids);
        makeEmpty(mesh.submeshes);
    }
    // In refined form faces live in submeshes, so faces is 0 and any material_ids left there are
    // dropped.
    const std::size_t faces = inRefinedForm(mesh) ? 0 : refine_support::faceCount(mesh);
    if (!mesh.material_ids.empty() && mesh.material_ids.size() != faces) {
        warn("SceneLink warning: Mesh::refine(): invalid attribute (material_ids)\n");
        makeEmpty(mesh.material_ids);
    }
    const std::size_t n = mesh.points.size();
    const std::size_t k = mesh.indices.size();
    for (const auto& bone : mesh.bones) {
        if (!bone->weights.empty() && bone->weights.size() != n) {
            warn("SceneLink warning: Mesh::refine(): invalid attribute (bone.weights)\n");
            makeEmpty(bone->weights);
        }
    }
    for (const auto& shape : mesh.blendshapes) {
        for (const auto& frame : shape->frames) {
            if (!frame->points.empty() && frame->points.size() != n) {
                warn("SceneLink warning: Mesh::refine(): invalid attribute (bs_frame.points)\n");
                makeEmpty(frame->points);
            }
            // Blend shape normals may hold one value per point or one per corner; any other count
            // is dropped.
            if (!frame->normals.empty() && frame->normals.size() != n &&
                frame->normals.size() != k) {
                warn("SceneLink warning: Mesh::refine(): invalid attribute (bs_frame.normals)\n");
                makeEmpty(frame->normals);
            }
            if (!frame->tangents.empty() && frame->tangents.size() != n) {
                warn("SceneLink warning: Mesh::refine(): invalid attribute (bs_frame.tangents)\n");
                makeEmpty(frame->tangents);
            }
        }
    }
}

// Picks one of three generators, or none. Plain normals come from GenNormals, or from
// GenSmoothNormals with an angle of 180 or more. Smooth normals below that angle are generated
// only when the mesh will be reindexed.
void generateNormals(Mesh& mesh) {
    const RS& s = mesh.refine_settings;
    const std::uint32_t f = s.flags;
    const bool flip = (((f >> 11) ^ (f >> 6)) & 1) != 0;
    const bool plain = (f & RS::GenNormals) != 0 ||
                       ((f & RS::GenSmoothNormals) != 0 && s.smoothing_angle >= 180.0f);
    // A triangle list gets one normal per point; if generation fails, normals are dropped. The
    // flip value is used only by the polygon generators.
    if (plain && mesh.counts.empty()) {
        const std::size_t n = mesh.points.size();
        mesh.normals.resizeDiscard(n);
        if (!mu::generateTriangleNormals(
                mesh.normals.data(), mesh.points.cdata(), mesh.indices.cdata(),
                static_cast<int>(mesh.indices.size() / 3), static_cast<int>(n)))
            makeEmpty(mesh.normals);
    } else if (plain) {
        mu::generatePolygonNormals(mesh.normals, spanOf(mesh.points), spanOf(mesh.counts),
                                   spanOf(mesh.indices), flip);
    } else if ((f & RS::GenSmoothNormals) != 0 && (f & RS::NoReindex) == 0) {
        mu::generatePolygonNormalsWithSmoothAngle(mesh.normals, spanOf(mesh.points),
                                                  spanOf(mesh.counts), spanOf(mesh.indices),
                                                  s.smoothing_angle, flip);
    }
}

// Tangents of vertices [first, first + count) from the triangles of triangleIndices, which
// number those vertices from 0.
bool tangentsOf(Mesh& mesh, std::size_t first, std::size_t count,
                std::span<const int> triangleIndices) {
    // Offsetting every per-vertex array by first lets triangle indices that count from the split's
    // first vertex address that split's vertices.
    return mu::generateTriangleTangents(
        mesh.tangents.data() + first, mesh.points.cdata() + first, mesh.m_uv[0].cdata() + first,
        mesh.normals.cdata() + first, triangleIndices.data(),
        static_cast<int>(triangleIndices.size() / 3), static_cast<int>(count));
}

// Needs GenTangents plus normals and the first UV set holding one value per point; per-corner
// arrays do not qualify.
bool wantsTangents(const Mesh& mesh) {
    const std::size_t n = mesh.points.size();
    return (mesh.refine_settings.flags & RS::GenTangents) != 0 && mesh.normals.size() == n &&
           mesh.m_uv[0].size() == n;
}

// Tangents of a mesh that keeps its faces: the triangles of its triangle submeshes when it has
// been refined, else its faces of 3 or more corners fanned as the index buffers fan them.
void generateTangentsUnsplit(Mesh& mesh) {
    if (!wantsTangents(mesh))
        return;
    mu::AlignedArray<int> triangles;
    if (inRefinedForm(mesh)) {
        for (const Submesh& sm : mesh.submeshes) {
            if (sm.topology != Topology::Triangles)
                continue;
            const int* src = mesh.indices.cdata() + sm.index_offset;
            // Only whole triangles are copied: an index_count of 8 copies the first 6 indices.
            for (int i = 0; i < sm.index_count - sm.index_count % 3; ++i)
                triangles.push_back(src[i]);
        }
    } else {
        const int* idx = mesh.indices.cdata();
        forEachFace(mesh, [&](std::size_t first, std::size_t c) {
            // A face of c corners gives c - 2 triangles fanned from its first corner. Example: a
            // quad at corners 4..7 gives (4,5,6) and (4,6,7) of idx; faces with fewer than 3
            // corners give none.
            for (std::size_t j = 0; j + 2 < c; ++j) {
                triangles.push_back(idx[first]);
                triangles.push_back(idx[first + j + 1]);
                triangles.push_back(idx[first + j + 2]);
            }
        });
    }
    const std::size_t n = mesh.points.size();
    mesh.tangents.resizeDiscard(n);
    if (!tangentsOf(mesh, 0, n, {triangles.data(), triangles.size()}))
        makeEmpty(mesh.tangents);
}

// Tangents of a split mesh, split by split, each from its own triangle submeshes (laid out one
// after another, indices relative to the split's first vertex).
void generateTangentsSplit(Mesh& mesh, const mu::MeshRefiner& refiner) {
    if (!wantsTangents(mesh))
        return;
    // One tangent per vertex after splitting.
    mesh.tangents.resizeDiscard(mesh.points.size());
    for (const mu::MeshRefiner::Split& split : refiner.splits) {
        // Only the split's first triangle submesh is looked up. From its offset,
        // split.triangleIndexCount indices are read as one run, so the split's triangle submeshes
        // must follow one another in the index buffer.
        const mu::MeshRefiner::SubmeshRecord* firstTriangles = nullptr;
        for (int r = split.submeshOffset; r < split.submeshOffset + split.submeshCount; ++r) {
            const auto& record = refiner.submeshRecords[static_cast<std::size_t>(r)];
            if (record.topology == mu::MeshRefiner::Topology::Triangles) {
                firstTriangles = &record;
                break;
            }
        }
        // A split with no triangle submesh passes an empty span, so tangentsOf runs with zero
        // triangles.
        const std::span<const int> triangles(
            mesh.indices.cdata() + (firstTriangles ? firstTriangles->indexOffset : 0),
            firstTriangles ? static_cast<std::size_t>(split.triangleIndexCount) : 0);
        if (!tangentsOf(mesh, static_cast<std::size_t>(split.vertexOffset),
                        static_cast<std::size_t>(split.vertexCount), triangles)) {
            // A failure in any split drops the tangents of the whole mesh, not only that split's.
            makeEmpty(mesh.tangents);
            return;
        }
    }
}

// Arrays handed from the refiner to the mesh; a view is let go first rather than copied.
template <class T>
void takeResult(mu::AlignedArray<T>& result, mu::CopyOnWriteArray<T>& array) {
    // The array is reset, so the swap gives result an empty array and not a view of memory the
    // array does not own.
    if (array.view() != nullptr)
        array = mu::CopyOnWriteArray<T>();
    result.swap(array);
}

// new[i] = old[map[i]]; an empty map leaves the array as it is.
template <class T>
void remap(mu::CopyOnWriteArray<T>& array, const mu::AlignedArray<int>& map) {
    if (!map.empty())
        refine_support::gather(array, map.data(), map.size());
}

// A corner attribute of the split, with room for what splitting makes of it.
template <class T>
struct AttributeSlot {
    mu::AlignedArray<T> values;     // per new vertex
    mu::AlignedArray<int> corners;  // per new vertex: its source corner
    // Present only for an array with one value per corner; finish relies on this to tell a
    // per-corner array from a per-point one.
    std::optional<mu::MeshRefiner::ExpandedAttribute<T>> attribute;

    void registerIfPerCorner(const mu::CopyOnWriteArray<T>& array, std::size_t corners_,
                             mu::MeshRefiner& refiner) {
        // Only per-corner arrays are expanded by splitting; per-point arrays are remapped later in
        // finish.
        if (array.empty() || array.size() != corners_)
            return;
        // The attribute points into values and corners, and the refiner holds a pointer to it, so
        // the slot must stay in place while the refiner works. splitAndIndex keeps its slots on
        // its stack.
        attribute.emplace(array.cdata(), array.size(), &values, &corners);
        refiner.attributes.push_back(&*attribute);
    }

    // The array per new vertex: the expanded values of a per-corner array, a per-point array by
    // the vertices' points; other counts stay as they are.
    void finish(mu::CopyOnWriteArray<T>& array, std::size_t pointCount,
                const mu::AlignedArray<int>& newToOld) {
        if (array.empty())
            return;
        // A per-corner array with no corners recorded, or an array of any other length, is left as
        // it is.
        if (attribute && !corners.empty())
            takeResult(values, array);
        else if (!attribute && array.size() == pointCount)
            remap(array, newToOld);
    }
};

// The attributes splitting compares, in a block allocated once per refine.
struct CornerAttributes {
    // The normals' corner map is used again for blend shape normals that hold one value per
    // corner.
    AttributeSlot<mu::float3> normals;
    AttributeSlot<mu::float2> uv[Mesh::kUVSetCount];
    AttributeSlot<mu::float4> colors;
};

// Each new vertex copies its source point's run of weights, and offsets are rebuilt as a running
// total. Example: new vertices from points 2, 2 and 5, whose counts are 3, 3 and 1, get offsets 0,
// 3 and 6 and a total of 7.
void remapVariableBoneWeights(Mesh& mesh, std::size_t pointCount,
                              const mu::AlignedArray<int>& newToOld) {
    // Needs a count and an offset for every old point; otherwise the variable weights are left
    // unchanged.
    if (mesh.bone_weights.empty() || mesh.bone_counts.size() != pointCount ||
        mesh.bone_offsets.size() != pointCount)
        return;
    const mu::CopyOnWriteArray<std::uint8_t> oldCounts = std::move(mesh.bone_counts);
    const mu::CopyOnWriteArray<std::int32_t> oldOffsets = std::move(mesh.bone_offsets);
    const mu::CopyOnWriteArray<BoneWeight> oldWeights = std::move(mesh.bone_weights);
    const std::size_t v = newToOld.size();
    mesh.bone_counts.resizeDiscard(v);
    mesh.bone_offsets.resizeDiscard(v);
    std::int32_t total = 0;
    for (std::size_t i = 0; i < v; ++i) {
        const auto p = static_cast<std::size_t>(newToOld[i]);
        const std::int64_t offset = oldOffsets[p];
        // Entries past the old weights are not there to copy.
        const std::int64_t available =
            std::clamp<std::int64_t>(static_cast<std::int64_t>(oldWeights.size()) - offset, 0, 255);
        const std::uint8_t count =
            offset < 0 ? std::uint8_t{0}
                       : static_cast<std::uint8_t>(std::min<std::int64_t>(oldCounts[p], available));
        mesh.bone_counts[i] = count;
        mesh.bone_offsets[i] = total;
        for (std::uint8_t j = 0; j < count; ++j)
            mesh.bone_weights.push_back(oldWeights[static_cast<std::size_t>(offset) + j]);
        total += count;
    }
    mesh.bone_weight_total = total;
}

// Frames are sorted by ascending weight, and the stable sort keeps equal weights in their order.
// Per-point arrays follow newToOld and per-corner normals follow the normals' corner map; when
// normals were not per corner, that map is empty and such normals stay as they are.
void remapBlendShapes(Mesh& mesh, std::size_t pointCount, std::size_t cornerCount,
                      const mu::AlignedArray<int>& newToOld,
                      const mu::AlignedArray<int>& normalCorners) {
    for (const auto& shape : mesh.blendshapes) {
        std::stable_sort(shape->frames.begin(), shape->frames.end(),
                         [](const auto& a, const auto& b) { return a->weight < b->weight; });
        for (const auto& frame : shape->frames) {
            if (frame->points.size() == pointCount)
                remap(frame->points, newToOld);
            if (frame->normals.size() == pointCount)
                remap(frame->normals, newToOld);
            else if (frame->normals.size() == cornerCount)
                remap(frame->normals, normalCorners);
            if (frame->tangents.size() == pointCount)
                remap(frame->tangents, newToOld);
        }
    }
}

// The steps run in order: refiner input, per-corner attributes, splitting, index buffers and
// submeshes; then results move into the mesh, tangents are built once normals and UVs are per new
// vertex, and per-point arrays are remapped. Finally counts and material ids are emptied, leaving
// the mesh in refined form.
void splitAndIndex(Mesh& mesh) {
    const RS& s = mesh.refine_settings;
    const std::size_t pointCount = mesh.points.size();
    // Taken before points and indices are replaced, because finish and the remaps compare arrays
    // against the old sizes.
    const std::size_t cornerCount = mesh.indices.size();

    // Without counts the indices are a triangle list.
    mu::AlignedArray<int> triangleCounts;
    std::span<const int> faces = spanOf(mesh.counts);
    if (mesh.counts.empty()) {
        // Example: 9 indices become counts {3, 3, 3}.
        triangleCounts.resizeDiscard(cornerCount / 3);
        std::fill_n(triangleCounts.data(), triangleCounts.size(), 3);
        faces = {triangleCounts.data(), triangleCounts.size()};
    }

    mu::MeshRefiner refiner;
    // Without SplitByLimit no split size is enforced.
    refiner.splitLimit = (s.flags & RS::SplitByLimit) != 0 ? s.split_limit : INT_MAX;
    refiner.counts = faces;
    refiner.indices = spanOf(mesh.indices);
    refiner.points = spanOf(mesh.points);
    refiner.ensureConnection();
    CornerAttributes slots;
    slots.normals.registerIfPerCorner(mesh.normals, cornerCount, refiner);
    for (int i = 0; i < Mesh::kUVSetCount; ++i)
        slots.uv[i].registerIfPerCorner(mesh.m_uv[i], cornerCount, refiner);
    slots.colors.registerIfPerCorner(mesh.colors, cornerCount, refiner);
    refiner.splitVertices();
    refiner.buildIndexBuffers((s.flags & RS::FlipFaces) != 0);
    refiner.buildSubmeshes(spanOf(mesh.material_ids),
                           (mesh.meshDataFlags & Mesh::PackedMaterialIds) != 0);

    takeResult(refiner.newPoints, mesh.points);
    takeResult(refiner.submeshIndices, mesh.indices);
    // A fresh array, so no earlier submesh is kept or shared.
    mesh.submeshes = {};
    mesh.submeshes.resizeDiscard(refiner.submeshRecords.size());
    for (std::size_t r = 0; r < refiner.submeshRecords.size(); ++r) {
        const auto& record = refiner.submeshRecords[r];
        mesh.submeshes[r] = {record.indexCount, record.indexOffset,
                             static_cast<Topology>(record.topology), record.materialId};
    }

    // For each new vertex, the point it came from.
    const mu::AlignedArray<int>& newToOld = refiner.newToOld;
    slots.normals.finish(mesh.normals, pointCount, newToOld);
    for (int i = 0; i < Mesh::kUVSetCount; ++i)
        slots.uv[i].finish(mesh.m_uv[i], pointCount, newToOld);
    slots.colors.finish(mesh.colors, pointCount, newToOld);

    // Runs after finish, so normals and the first UV set already hold one value per new vertex.
    generateTangentsSplit(mesh, refiner);

    if (mesh.velocities.size() == pointCount)
        remap(mesh.velocities, newToOld);
    if (mesh.bone_weights4.size() == pointCount)
        remap(mesh.bone_weights4, newToOld);
    remapVariableBoneWeights(mesh, pointCount, newToOld);
    remapBlendShapes(mesh, pointCount, cornerCount, newToOld, slots.normals.corners);

    // Material ids now live in the submeshes.
    makeEmpty(mesh.counts);
    makeEmpty(mesh.material_ids);
}

// The per-point arrays of a mesh that keeps its faces; any other count is dropped.
void validate(Mesh& mesh) {
    // Every non-empty attribute must hold one value per point, so on this path an array sized by
    // corners, normals included, is dropped with a warning.
    const std::size_t n = mesh.points.size();
    const auto check = [n](auto& array, const char* name) {
        if (array.empty() || array.size() == n)
            return;
        warn("SceneLink warning: Mesh::refine(): invalid attribute (%s)\n", name);
        makeEmpty(array);
    };
    check(mesh.normals, "normals");
    check(mesh.tangents, "tangents");
    static const char* const uvNames[Mesh::kUVSetCount] = {
        "m_uv[0]", "m_uv[1]", "m_uv[2]", "m_uv[3]", "m_uv[4]", "m_uv[5]", "m_uv[6]", "m_uv[7]"};
    for (int i = 0; i < Mesh::kUVSetCount; ++i)
        check(mesh.m_uv[i], uvNames[i]);
    check(mesh.colors, "colors");
    check(mesh.velocities, "velocities");
    for (const auto& shape : mesh.blendshapes) {
        for (const auto& frame : shape->frames) {
            check(frame->points, "bs_frame.points");
            check(frame->normals, "bs_frame.normals");
            check(frame->tangents, "bs_frame.tangents");
        }
    }
}

}  // namespace

void Mesh::refine() {
    // Returns at once when the lowest entityFlags bit is set.
    if ((entityFlags & 1) != 0)
        return;
    // Checked first, so the reshaping steps below stay within their arrays.
    checkInput(*this);
    RefineSettings& s = refine_settings;
    const std::uint32_t f = s.flags;

    // Only the first UV set is flipped.
    if ((f & RS::FlipU) != 0)
        mu::flipU(m_uv[0].data(), m_uv[0].size());
    if ((f & RS::FlipV) != 0)
        mu::flipV(m_uv[0].data(), m_uv[0].size());
    if ((f & RS::ApplyTransform1) != 0)
        applyTransform(s.transform1);
    if ((f & RS::ApplyTransform2) != 0)
        applyTransform(s.transform2);
    if ((f & RS::MirrorX) != 0)
        mirror({1.0f, 0.0f, 0.0f}, 0.0f);
    if ((f & RS::MirrorY) != 0)
        mirror({0.0f, 1.0f, 0.0f}, 0.0f);
    if ((f & RS::MirrorZ) != 0)
        mirror({0.0f, 0.0f, 1.0f}, 0.0f);

    // Only 4 or 255 influences have a layout; any other value drops all bones and the root bone.
    if (!bones.empty()) {
        if (s.max_bone_influence == 4) {
            setupBoneWeights4();
        } else if (s.max_bone_influence == 255) {
            setupBoneWeightsVariable();
        } else {
            warn("SceneLink warning: Mesh::refine(): max_bone_influence is %d\n",
                 s.max_bone_influence);
            bones.clear();
            root_bone.clear();
        }
    }

    // Normals are made after transforms and mirrors so they match the final points, and before
    // makeDoubleSided so back faces can get reversed copies.
    generateNormals(*this);
    if ((f & RS::DoubleSided) != 0)
        makeDoubleSided();

    if ((f & RS::NoReindex) == 0) {
        splitAndIndex(*this);
    } else {
        generateTangentsUnsplit(*this);
        validate(*this);
    }

    // Settings go back to defaults with only NoReindex, so a second refine neither reapplies
    // transforms or mirrors nor splits again.
    s = RefineSettings();
    s.flags = RS::NoReindex;
    updateDataFlags();
}

}  // namespace ms
