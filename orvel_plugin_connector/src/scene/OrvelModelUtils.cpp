// Matrix tests, world-space transforms and the per-material merge. The order of every sum is
// fixed so that results match bit for bit wherever they are computed.
#include "scene/OrvelModelUtils.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstddef>
#include <unordered_map>

namespace orvel::connector {

namespace {

// Runs body(i) for every triple starting at float index i; a single triple stays on the calling
// thread, more fan out and are all written before this returns.
template <typename Body>
void forEachTriple(std::size_t floatCount, const Body& body) {
    const std::size_t triples = floatCount / 3;
    if (triples == 1) {
        body(0);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, triples),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          for (std::size_t t = range.begin(); t != range.end(); ++t)
                              body(t * 3);
                      });
}

float axisLength(const Matrix4& m, std::size_t row) {
    const float x = m[row * 4], y = m[row * 4 + 1], z = m[row * 4 + 2];
    return std::sqrt((x * x + y * y) + z * z);
}

float axisDot(const Matrix4& m, std::size_t a, std::size_t b) {
    return (m[a * 4] * m[b * 4] + m[a * 4 + 1] * m[b * 4 + 1]) + m[a * 4 + 2] * m[b * 4 + 2];
}

bool isExactIdentity(const Matrix4& m) {
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (!(m[i] == IdentityMatrix[i]))
            return false;
    }
    return true;
}

template <typename T>
void append(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

bool OrvelModelUtils::isOrthogonal(const Matrix4& m) {
    constexpr float limit = 1e-8f;
    return std::fabs(axisDot(m, 0, 1)) < limit && std::fabs(axisDot(m, 2, 0)) < limit &&
           std::fabs(axisDot(m, 2, 1)) < limit;
}

bool OrvelModelUtils::hasExtremeScale(const Matrix4& m) {
    for (std::size_t row = 0; row < 3; ++row) {
        const float length = axisLength(m, row);
        if (length < 0.001f || length > 100.0f)
            return true;
    }
    return false;
}

std::vector<float> OrvelModelUtils::calcWorldVertex(const std::vector<float>& points,
                                                    const Matrix4& m) {
    std::vector<float> out(points.size(), 0.0f);
    forEachTriple(points.size(), [&](std::size_t i) {
        const float x = points[i], y = points[i + 1], z = points[i + 2];
        for (std::size_t j = 0; j < 3; ++j) {
            out[i + j] = ((m[4 + j] * y + m[j] * x) + m[8 + j] * z) + m[12 + j];
        }
    });
    return out;
}

std::vector<float> OrvelModelUtils::calcWorldNormal(const std::vector<float>& normals,
                                                    const Matrix4& m) {
    // Rows of the cofactor matrix: r1 x r2, r2 x r0, r0 x r1.
    const float n0[3] = {m[5] * m[10] - m[6] * m[9], m[6] * m[8] - m[4] * m[10],
                         m[4] * m[9] - m[5] * m[8]};
    const float n1[3] = {m[2] * m[9] - m[1] * m[10], m[0] * m[10] - m[2] * m[8],
                         m[1] * m[8] - m[0] * m[9]};
    const float n2[3] = {m[1] * m[6] - m[2] * m[5], m[2] * m[4] - m[0] * m[6],
                         m[0] * m[5] - m[1] * m[4]};
    std::vector<float> out(normals.size(), 0.0f);
    forEachTriple(normals.size(), [&](std::size_t i) {
        const float x = normals[i], y = normals[i + 1], z = normals[i + 2];
        float c[3];
        for (std::size_t j = 0; j < 3; ++j)
            c[j] = (n1[j] * y + n0[j] * x) + n2[j] * z;
        const float length = std::sqrt((c[0] * c[0] + c[1] * c[1]) + c[2] * c[2]);
        for (std::size_t j = 0; j < 3; ++j)
            out[i + j] = length != 0.0f ? c[j] / length : c[j];
    });
    return out;
}

void OrvelModelUtils::mergeByMaterial(SceneRegistry& registry) {
    std::unordered_map<const Mesh*, std::size_t> usersPerMesh;
    for (const auto& instance : registry.instances())
        ++usersPerMesh[instance->mesh];

    // Groups keep the order in which their material first appears among the candidates, and
    // their instances keep registry order, so the merged mesh is the same on every run.
    std::vector<std::pair<IOrvelMaterial*, std::vector<Instance*>>> groups;
    std::unordered_map<const IOrvelMaterial*, std::size_t> groupOf;
    for (const auto& instance : registry.instances()) {
        if (usersPerMesh[instance->mesh] != 1)
            continue;
        const auto [it, added] = groupOf.try_emplace(instance->material, groups.size());
        if (added)
            groups.push_back({instance->material, {}});
        groups[it->second].second.push_back(instance.get());
    }

    for (const auto& [material, group] : groups) {
        if (group.size() < 2)
            continue;
        Mesh merged;
        merged.name = material->name() + u"_orvel_merged";
        for (const Instance* instance : group) {
            const Mesh& mesh = *instance->mesh;
            const auto base = static_cast<std::int32_t>(merged.positions.size() / 3);
            if (isExactIdentity(instance->matrix)) {
                append(merged.positions, mesh.positions);
                append(merged.normals, mesh.normals);
            } else {
                append(merged.positions, calcWorldVertex(mesh.positions, instance->matrix));
                append(merged.normals, calcWorldNormal(mesh.normals, instance->matrix));
            }
            append(merged.uvs, mesh.uvs);
            append(merged.extraBytes, mesh.extraBytes);
            for (const std::int32_t index : mesh.indices)
                merged.indices.push_back(index + base);
        }
        // Removing the group without a merged instance to replace it would drop its geometry.
        if (!meshArraysValid(merged.positions, merged.normals, merged.uvs))
            continue;
        const auto meshName = merged.name;
        registry.addMesh(std::move(merged));
        if (!registry.addInstance(meshName, material->name(), IdentityMatrix, u""))
            continue;
        registry.removeInstances({group.begin(), group.end()});
    }
}

}  // namespace orvel::connector
