// Vertex normals and tangents in every build the processor supports: against the scalar
// reference on random meshes, on the geometric cases that decide the results, against fenced
// memory and on several threads at once; and the checked wrappers.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KernelTestSupport.h"
#include "mu/ArrayOps.h"
#include "mu/KernelBuilds.h"
#include "mu/KernelReference.h"
#include "mu/Kernels.h"

namespace {

using mu::float2;
using mu::float3;
using mu::float4;
using mu::KernelBuild;
using mu::KernelSet;

struct Mesh {
    std::vector<float3> points;
    std::vector<float2> uvs;
    std::vector<float3> normals;
    std::vector<std::int32_t> indices;
    int vertices() const { return static_cast<int>(points.size()); }
    int triangles() const { return static_cast<int>(indices.size() / 3); }
};

float unitRandom(std::uint32_t& state) {
    return static_cast<float>(mu::test::nextRandom(state) % 2000001) / 1000000.0f - 1.0f;
}

// Distinct corners, a sizeable area and a sizeable UV determinant.
bool wellShaped(const Mesh& m, const std::int32_t* c) {
    if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
        return false;
    const float3 &p0 = m.points[c[0]], &p1 = m.points[c[1]], &p2 = m.points[c[2]];
    const float3 e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const float3 e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    const float3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const float2 &u0 = m.uvs[c[0]], &u1 = m.uvs[c[1]], &u2 = m.uvs[c[2]];
    const float det = (u1.x - u0.x) * (u2.y - u0.y) - (u1.y - u0.y) * (u2.x - u0.x);
    return n.x * n.x + n.y * n.y + n.z * n.z >= 1e-2f && std::fabs(det) >= 1e-2f;
}

// A mesh of random positions, UVs and unit normals. With three or more vertices every triangle
// has distinct corners, a sizeable area and a sizeable UV determinant, so no result sits near a
// threshold; with fewer, the triangles are degenerate (as exactly in every build).
Mesh randomMesh(int triangles, int vertices, std::uint32_t seed) {
    Mesh m;
    std::uint32_t s = seed * 2654435761u + 1;
    for (int v = 0; v < vertices; ++v) {
        m.points.push_back({unitRandom(s), unitRandom(s), unitRandom(s)});
        m.uvs.push_back({unitRandom(s), unitRandom(s)});
        float3 n{unitRandom(s), unitRandom(s), unitRandom(s) + 2.0f};
        const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        m.normals.push_back({n.x / l, n.y / l, n.z / l});
    }
    if (vertices >= 3) {
        // a well-shaped triangle for when random corners keep failing
        m.points[0] = {0, 0, 0};
        m.points[1] = {1, 0, 0.25f};
        m.points[2] = {0, 1, -0.25f};
        m.uvs[0] = {0, 0};
        m.uvs[1] = {1, 0.125f};
        m.uvs[2] = {0.25f, 1};
    }
    // No corner set twice: two faces over the same corners cancel up to rounding, which
    // leaves a normal made of rounding errors alone.
    std::set<std::array<std::int32_t, 3>> used;
    for (int t = 0; t < triangles; ++t) {
        std::int32_t c[3] = {0, 1, 2};
        for (int attempt = 0; attempt < 64; ++attempt) {
            std::array<std::int32_t, 3> r;
            for (std::int32_t& i : r)
                i = static_cast<std::int32_t>(mu::test::nextRandom(s) % vertices);
            std::array<std::int32_t, 3> key = r;
            std::sort(key.begin(), key.end());
            if (vertices < 3 || (wellShaped(m, r.data()) && used.insert(key).second)) {
                std::copy(r.begin(), r.end(), c);
                break;
            }
        }
        m.indices.insert(m.indices.end(), c, c + 3);
    }
    return m;
}

// The unit square in z = 0 as triangles (0, 1, 2) and (0, 2, 3), normals +z, u = x, v = y.
Mesh quad() {
    Mesh m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.normals.assign(4, float3{0, 0, 1});
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

// Appends a triangle of three vertices: the existing vertex `shared` and two new ones.
void addTriangle(Mesh& m, std::int32_t shared, float3 p1, float2 uv1, float3 p2, float2 uv2) {
    const auto next = static_cast<std::int32_t>(m.points.size());
    m.points.insert(m.points.end(), {p1, p2});
    m.uvs.insert(m.uvs.end(), {uv1, uv2});
    m.normals.insert(m.normals.end(), 2, float3{0, 0, 1});
    m.indices.insert(m.indices.end(), {shared, next, next + 1});
}

constexpr std::uint32_t kPatternA = 0x4B1D4B1Du, kPatternB = 0x3A5A5A5Au;

template <class T>
std::vector<T> filled(std::size_t n, std::uint32_t pattern) {
    std::vector<T> v(n);
    for (std::size_t i = 0; i < n * sizeof(T) / 4; ++i)
        std::memcpy(reinterpret_cast<char*>(v.data()) + 4 * i, &pattern, 4);
    return v;
}

std::vector<float3> normalsOf(const KernelSet& k, const Mesh& m, std::uint32_t pattern) {
    std::vector<float3> out = filled<float3>(m.points.size(), pattern);
    k.computeVertexNormals(out.data(), m.points.data(), m.indices.data(), m.triangles(),
                           m.vertices());
    return out;
}

std::vector<float4> tangentsOf(const KernelSet& k, const Mesh& m, std::uint32_t pattern) {
    std::vector<float4> out = filled<float4>(m.points.size(), pattern);
    k.computeVertexTangents(out.data(), m.points.data(), m.uvs.data(), m.normals.data(),
                            m.indices.data(), m.triangles(), m.vertices());
    return out;
}

// Floats equal bit for bit (tolerance 0) or within tolerance; NaN matches any NaN.
bool close(float got, float want, float tolerance) {
    if (std::isnan(got) || std::isnan(want))
        return std::isnan(got) && std::isnan(want);
    if (tolerance == 0)
        return std::memcmp(&got, &want, 4) == 0;
    return std::fabs(got - want) <= tolerance;
}

template <class V>
::testing::AssertionResult sameRecords(const std::vector<V>& got, const std::vector<V>& want,
                                       float tolerance) {
    const std::size_t n = sizeof(V) / 4;
    for (std::size_t i = 0; i < got.size() * n; ++i) {
        const float g = (&got[0].x)[i], w = (&want[0].x)[i];
        // w of a tangent is a sign: never a matter of tolerance
        if (!close(g, w, n == 4 && i % 4 == 3 ? 0.0f : tolerance)) {
            return ::testing::AssertionFailure() << "record " << i / n << " component " << i % n
                                                 << ": got " << g << " want " << w;
        }
    }
    return ::testing::AssertionSuccess();
}

std::vector<std::pair<int, int>> meshSizes() {  // (triangles, vertices)
    std::vector<std::pair<int, int>> sizes;
    for (int n : mu::test::kernelTestCounts()) {
        sizes.emplace_back(n, n + 3);  // some vertices unreferenced
        sizes.emplace_back(0, n);
        if (n > 0)
            sizes.emplace_back(n, n / 2 + 1);  // shared vertices; degenerate below 3
    }
    return sizes;
}

class VertexFrameTest : public ::testing::TestWithParam<KernelBuild> {
protected:
    void SetUp() override {
        set_ = mu::supportedKernelSet(GetParam());
        if (set_ == nullptr)
            GTEST_SKIP() << "this processor does not support the "
                         << mu::test::buildName(GetParam());
    }
    // SSE4 and AVX are bit-exact to the reference. AVX-512 fuses multiply-adds and refines
    // the 14-bit estimates: a few units in the last place of each step, magnified where sums
    // around a vertex partly cancel.
    float tolerance() const { return GetParam() == KernelBuild::AVX512 ? 2e-4f : 0.0f; }
    // Decisive cases: results known to the last few bits in every build.
    static constexpr float kNear = 1e-6f;

    const KernelSet* set_ = nullptr;
};

TEST_P(VertexFrameTest, MatchTheReference) {
    for (const auto& [triangles, vertices] : meshSizes()) {
        SCOPED_TRACE(std::to_string(triangles) + " triangles, " + std::to_string(vertices) +
                     " vertices");
        const Mesh m = randomMesh(triangles, vertices, triangles * 7919u + vertices);
        ASSERT_TRUE(sameRecords(normalsOf(*set_, m, kPatternA),
                                normalsOf(mu::reference::kernelSet(), m, kPatternB), tolerance()));
        ASSERT_TRUE(sameRecords(tangentsOf(*set_, m, kPatternA),
                                tangentsOf(mu::reference::kernelSet(), m, kPatternB), tolerance()));
    }
}

TEST_P(VertexFrameTest, NormalsWeighByAreaAndFollowCornerOrder) {
    // Vertex 0 is shared by a triangle of area 3 facing +z and one of area 1 facing +x.
    Mesh m;
    m.points = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 1, 0}, {0, 0, 2}};
    m.indices = {0, 1, 2, 0, 3, 4};
    const std::vector<float3> n = normalsOf(*set_, m, kPatternA);
    const float r = 1.0f / std::sqrt(10.0f);
    EXPECT_NEAR(n[0].x, r, kNear);
    EXPECT_EQ(n[0].y, 0.0f);
    EXPECT_NEAR(n[0].z, 3 * r, kNear);
    EXPECT_NEAR(n[1].z, 1.0f, kNear);
    EXPECT_NEAR(n[4].x, 1.0f, kNear);

    Mesh swapped = randomMesh(1000, 400, 5);
    const std::vector<float3> before = normalsOf(*set_, swapped, kPatternA);
    for (std::size_t t = 0; t < swapped.indices.size(); t += 3)
        std::swap(swapped.indices[t + 1], swapped.indices[t + 2]);
    const std::vector<float3> after = normalsOf(*set_, swapped, kPatternA);
    for (std::size_t v = 0; v < before.size(); ++v) {
        if (std::isnan(before[v].x))
            continue;  // unreferenced
        ASSERT_NEAR(after[v].x, -before[v].x, kNear) << v;
        ASSERT_NEAR(after[v].y, -before[v].y, kNear) << v;
        ASSERT_NEAR(after[v].z, -before[v].z, kNear) << v;
    }
}

TEST_P(VertexFrameTest, NormalsWithoutFacesAreNaN) {
    Mesh m = randomMesh(0, 21, 3);
    for (const float3& n : normalsOf(*set_, m, kPatternA))
        EXPECT_TRUE(std::isnan(n.x) && std::isnan(n.y) && std::isnan(n.z));
    // Two faces that cancel exactly at their shared vertices.
    m.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.indices = {0, 1, 2, 0, 2, 1};
    for (const float3& n : normalsOf(*set_, m, kPatternA))
        EXPECT_TRUE(std::isnan(n.x) && std::isnan(n.y) && std::isnan(n.z));
}

void expectTangent(const float4& got, const float4& want, float near) {
    EXPECT_NEAR(got.x, want.x, near);
    EXPECT_NEAR(got.y, want.y, near);
    EXPECT_NEAR(got.z, want.z, near);
    EXPECT_EQ(got.w, want.w);
}

TEST_P(VertexFrameTest, QuadTangentsFollowTheUvDirection) {
    struct Row {
        const char* name;
        bool mirroredU;
        float4 expected;
    };
    const Row rows[] = {
        {.name = "u along +x", .mirroredU = false, .expected = {1, 0, 0, 1}},
        {.name = "u mirrored", .mirroredU = true, .expected = {-1, 0, 0, -1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh m = quad();
        if (row.mirroredU) {
            for (float2& uv : m.uvs)
                uv.x = 1 - uv.x;
        }
        for (const float4& t : tangentsOf(*set_, m, kPatternA))
            expectTangent(t, row.expected, kNear);
    }
}

TEST_P(VertexFrameTest, EqualUvsTakeTheFallbackFrame) {
    struct Row {
        float3 normal;
        float4 expected;
    };
    const Row rows[] = {
        {.normal = {0, 0, 1}, .expected = {1, 0, 0, 1}},
        {.normal = {0, 1, 0}, .expected = {1, 0, 0, -1}},
        {.normal = {1, 0, 0}, .expected = {0, 1, 0, 1}},
        // the second vector equals the first axis: the bitangent vanishes or is NaN
        {.normal = {0.8f, 0.6f, 0}, .expected = {0, 0, 1, -1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << row.normal.x << " " << row.normal.y << " " << row.normal.z);
        Mesh m = quad();
        m.uvs.assign(4, float2{0.25f, 0.5f});
        m.normals.assign(4, row.normal);
        m.points.push_back({5, 5, 5});  // a vertex no triangle references
        m.uvs.push_back({0, 0});
        m.normals.push_back(row.normal);
        for (const float4& t : tangentsOf(*set_, m, kPatternA))
            expectTangent(t, row.expected, kNear);
    }
}

// The kernels' cosine of the angle between two edges from one corner: both edges normalised by
// the refined reciprocal square root estimate, as the scalar formula does it.
float edgeCosine(float3 a, float3 b) {
    auto normalise = [](float3 v) {
        const float q = v.x * v.x + v.y * v.y + v.z * v.z;
        const float s0 = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(q)));
        const float s = ((3.0f - q * s0 * s0) * s0) * 0.5f;
        return float3{v.x * s, v.y * s, v.z * s};
    };
    const float3 na = normalise(a), nb = normalise(b);
    return na.x * nb.x + na.y * nb.y + na.z * nb.z;
}

// Collinear points P, P + a d, P + b d whose cosine at P rounds past 1 on this processor.
bool findCollinearPastOne(float3 p, float3& p1, float3& p2) {
    const float3 dirs[] = {{1, 0, 0}, {1, 1, 0}, {1, 2, 3}, {3, -1, 2}, {0.3f, 0.7f, -0.1f}};
    for (const float3& d : dirs) {
        for (int i = 1; i < 40; ++i) {
            for (int j = 1; j < 40; ++j) {
                const float a = 0.37f * static_cast<float>(i), b = 0.53f * static_cast<float>(j);
                p1 = {p.x + a * d.x, p.y + a * d.y, p.z + a * d.z};
                p2 = {p.x + b * d.x, p.y + b * d.y, p.z + b * d.z};
                const float3 e1{p1.x - p.x, p1.y - p.y, p1.z - p.z};
                const float3 e2{p2.x - p.x, p2.y - p.y, p2.z - p.z};
                if (edgeCosine(e1, e2) > 1.0f)
                    return true;
            }
        }
    }
    return false;
}

// Triangles that must not change a vertex's tangent, each sharing vertex 1 of the quad; the
// vertices only they touch take the fallback frame of the normal +z.
TEST_P(VertexFrameTest, DegenerateTrianglesLeaveSharedVerticesAlone) {
    const float4 fallback = {1, 0, 0, 1};
    const Mesh plain = quad();
    const float3 p1 = plain.points[1];
    const float2 uv1 = plain.uvs[1];
    float3 c1, c2;
    ASSERT_TRUE(findCollinearPastOne(p1, c1, c2));
    ASSERT_TRUE(std::isnan(mu::reference::cornerAngle(edgeCosine(
        {c1.x - p1.x, c1.y - p1.y, c1.z - p1.z}, {c2.x - p1.x, c2.y - p1.y, c2.z - p1.z}))));
    struct Row {
        const char* name;
        float3 a, b;
    };
    const Row rows[] = {
        {.name = "equal UVs, zero-length edge", .a = p1, .b = {1, 0, 1}},
        {.name = "equal UVs, collinear, cosine past 1", .a = c1, .b = c2},
    };
    const std::vector<float4> alone = tangentsOf(*set_, plain, kPatternA);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh m = quad();
        addTriangle(m, 1, row.a, uv1, row.b, uv1);
        const std::vector<float4> t = tangentsOf(*set_, m, kPatternA);
        EXPECT_EQ(std::memcmp(&t[1], &alone[1], sizeof(float4)), 0)
            << t[1].x << " " << t[1].y << " " << t[1].z << " " << t[1].w;
        expectTangent(t[4], fallback, kNear);
        expectTangent(t[5], fallback, kNear);
    }
}

// Vertex 0 is shared by a triangle of UV determinant 2e-6 (tangent +x) and one of determinant
// exactly 1e-8 (tangent +y): the second contributes nothing, where any weight at all would tilt
// the tangent by about 1e-8 / 2e-6.
TEST_P(VertexFrameTest, DeterminantAtTheThresholdContributesNothing) {
    Mesh one;
    one.points = {{0, 0, 0}};
    one.uvs = {{0, 0}};
    one.normals = {{0, 0, 1}};
    addTriangle(one, 0, {1, 0, 0}, {2e-6f, 0}, {0, 1, 0}, {0, 1});
    Mesh both = one;
    addTriangle(both, 0, {0, 1, 0}, {1e-8f, 0}, {-1, 0, 0}, {0, 1});
    const float4 alone = tangentsOf(*set_, one, kPatternA)[0];
    const float4 shared = tangentsOf(*set_, both, kPatternA)[0];
    EXPECT_NEAR(alone.x, 1.0f, kNear);
    EXPECT_EQ(std::memcmp(&shared, &alone, sizeof(float4)), 0) << shared.y;
}

TEST(VertexFrame, CornerAngle) {
    struct Row {
        float cosine;
        std::uint32_t angleBits;
    };
    const float c0 = 1.5707964f;
    const Row rows[] = {
        {.cosine = 1.0f, .angleBits = 0},
        {.cosine = 0.0f, .angleBits = std::bit_cast<std::uint32_t>(c0)},
        {.cosine = -1.0f, .angleBits = std::bit_cast<std::uint32_t>(2 * c0)},
        {.cosine = std::nextafter(1.0f, 2.0f), .angleBits = 0xFFC00000u},
        {.cosine = std::nextafter(-1.0f, -2.0f), .angleBits = 0xFFC00000u},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(mu::reference::cornerAngle(row.cosine)),
                  row.angleBits)
            << row.cosine;
    }
    EXPECT_NEAR(mu::reference::cornerAngle(0.5f), std::acos(0.5f), 1e-6f);
    EXPECT_NEAR(mu::reference::cornerAngle(-0.9f), std::acos(-0.9f), 1e-6f);
}

// Every input flush against a guard page before it and, separately, after it; outputs flush
// against the page after them.
TEST_P(VertexFrameTest, TouchesNothingPastTheArrays) {
    for (int triangles : {0, 1, 5, 16, 17, 33, 51}) {
        for (int vertices : {3, 4, 17, 32, 35}) {
            const Mesh m = randomMesh(triangles, vertices, triangles * 31u + vertices);
            for (bool atHead : {true, false}) {
                auto place = [atHead](mu::test::GuardedRegion& r, const auto& v) {
                    const std::size_t bytes = v.size() * sizeof(v[0]);
                    void* p = atHead ? r.head() : r.tail(bytes);
                    if (bytes > 0)
                        std::memcpy(p, v.data(), bytes);
                    return p;
                };
                mu::test::GuardedRegion rp(m.points.size() * 12), ru(m.uvs.size() * 8),
                    rn(m.normals.size() * 12), ri(m.indices.size() * 4),
                    rNormals(m.points.size() * 12), rTangents(m.points.size() * 16);
                const auto* points = static_cast<const float3*>(place(rp, m.points));
                const auto* uvs = static_cast<const float2*>(place(ru, m.uvs));
                const auto* normals = static_cast<const float3*>(place(rn, m.normals));
                const auto* indices = static_cast<const std::int32_t*>(place(ri, m.indices));
                set_->computeVertexNormals(
                    static_cast<float3*>(rNormals.tail(m.points.size() * 12)), points, indices,
                    triangles, vertices);
                set_->computeVertexTangents(
                    static_cast<float4*>(rTangents.tail(m.points.size() * 16)), points, uvs,
                    normals, indices, triangles, vertices);
            }
        }
    }
}

TEST_P(VertexFrameTest, EightThreadsAtOnce) {
    std::vector<Mesh> meshes;
    std::vector<std::vector<float3>> wantNormals;
    std::vector<std::vector<float4>> wantTangents;
    for (int i = 0; i < 8; ++i) {
        meshes.push_back(randomMesh(4097 + 13 * i, 1500 + i, 100 + i));
        wantNormals.push_back(normalsOf(mu::reference::kernelSet(), meshes.back(), kPatternB));
        wantTangents.push_back(tangentsOf(mu::reference::kernelSet(), meshes.back(), kPatternB));
    }
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                failures[i] += !sameRecords(normalsOf(*set_, meshes[i], kPatternA), wantNormals[i],
                                            tolerance());
                failures[i] += !sameRecords(tangentsOf(*set_, meshes[i], kPatternA),
                                            wantTangents[i], tolerance());
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(failures[i], 0) << "thread " << i;
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, VertexFrameTest,
                         ::testing::Values(KernelBuild::SSE4, KernelBuild::AVX,
                                           KernelBuild::AVX512),
                         [](const ::testing::TestParamInfo<KernelBuild>& p) {
                             return mu::test::buildName(p.param);
                         });

TEST(VertexFrameWrappers, RejectBadCountsAndIndicesWithoutWriting) {
    const Mesh valid = randomMesh(40, 30, 9);
    struct Row {
        const char* name;
        std::size_t badIndex;  // index position to spoil, or npos
        std::int32_t badValue;
        int triangles, vertices;
    };
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    const Row rows[] = {
        {.name = "index -1", .badIndex = 7, .badValue = -1, .triangles = 40, .vertices = 30},
        {.name = "index = vertex count",
         .badIndex = 119,
         .badValue = 30,
         .triangles = 40,
         .vertices = 30},
        {.name = "negative triangle count",
         .badIndex = kNone,
         .badValue = 0,
         .triangles = -3,
         .vertices = 30},
        {.name = "negative vertex count",
         .badIndex = kNone,
         .badValue = 0,
         .triangles = 40,
         .vertices = -1},
        {.name = "triangles without vertices",
         .badIndex = kNone,
         .badValue = 0,
         .triangles = 40,
         .vertices = 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh m = valid;
        if (row.badIndex != kNone)
            m.indices[row.badIndex] = row.badValue;
        std::vector<float3> normals = filled<float3>(30, kPatternA);
        std::vector<float4> tangents = filled<float4>(30, kPatternA);
        EXPECT_FALSE(mu::generateTriangleNormals(normals.data(), m.points.data(), m.indices.data(),
                                                 row.triangles, row.vertices));
        EXPECT_FALSE(mu::generateTriangleTangents(tangents.data(), m.points.data(), m.uvs.data(),
                                                  m.normals.data(), m.indices.data(), row.triangles,
                                                  row.vertices));
        EXPECT_TRUE(sameRecords(normals, filled<float3>(30, kPatternA), 0.0f));
        EXPECT_TRUE(sameRecords(tangents, filled<float4>(30, kPatternA), 0.0f));
    }
}

TEST(VertexFrameWrappers, ValidListsRunTheKernels) {
    const Mesh m = randomMesh(300, 200, 12);
    std::vector<float3> normals = filled<float3>(200, kPatternA);
    std::vector<float4> tangents = filled<float4>(200, kPatternA);
    ASSERT_TRUE(mu::generateTriangleNormals(normals.data(), m.points.data(), m.indices.data(),
                                            m.triangles(), m.vertices()));
    ASSERT_TRUE(mu::generateTriangleTangents(tangents.data(), m.points.data(), m.uvs.data(),
                                             m.normals.data(), m.indices.data(), m.triangles(),
                                             m.vertices()));
    std::vector<float3> wantNormals = filled<float3>(200, kPatternB);
    std::vector<float4> wantTangents = filled<float4>(200, kPatternB);
    mu::ComputeVertexNormals(wantNormals.data(), m.points.data(), m.indices.data(), m.triangles(),
                             m.vertices());
    mu::ComputeVertexTangents(wantTangents.data(), m.points.data(), m.uvs.data(), m.normals.data(),
                              m.indices.data(), m.triangles(), m.vertices());
    EXPECT_TRUE(sameRecords(normals, wantNormals, 0.0f));
    EXPECT_TRUE(sameRecords(tangents, wantTangents, 0.0f));

    // The index check runs in chunks: a bad index in the last one is still found.
    Mesh bad = m;
    bad.indices.back() = 200;
    const std::size_t previous = mu::testing::setKernelChunkForTesting(64);
    EXPECT_FALSE(mu::generateTriangleNormals(normals.data(), bad.points.data(), bad.indices.data(),
                                             bad.triangles(), 200));
    EXPECT_TRUE(mu::generateTriangleNormals(normals.data(), m.points.data(), m.indices.data(),
                                            m.triangles(), 200));
    mu::testing::setKernelChunkForTesting(previous);
}

}  // namespace
