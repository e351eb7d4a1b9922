// The coordinate converters against exact values: the list builder, every converter on every
// kind, animation curves by flags, key type, entity type and name, repeated turns, and stream
// buffers that converting must never write into.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "WireTestSupport.h"
#include "ms/EntityConverter.h"
#include "mu/MemoryStream.h"

namespace {

using namespace scenelink_testing;
using mu::float3;
using mu::float4;
using mu::Matrix4x4;
using mu::Quaternion;

// Fixed from its bit pattern, so expected quaternions that use it can be compared with exact
// equality.
const float s = std::bit_cast<float>(0x3F3504F3u);

// The maps by their definitions, for building expected values of simple inputs.
float3 mirrored(float3 v) {
    // Mirror across x: only x changes sign.
    return {-v.x, v.y, v.z};
}
float4 mirrored(float4 v) {
    // w carries over unchanged.
    return {-v.x, v.y, v.z, v.w};
}
Quaternion mirrored(Quaternion q) {
    // The quaternion of the same x mirror keeps x and w and negates y and z.
    return {q.x, -q.y, -q.z, q.w};
}
float3 swapped(float3 v) {
    // Axis swap: y takes z and z takes -y, e.g. (1, 2, 3) becomes (1, 3, -2).
    return {v.x, v.z, -v.y};
}
float4 swapped(float4 v) {
    return {v.x, v.z, -v.y, v.w};
}
Quaternion swapped(Quaternion q) {
    // A rotation under the same swap moves its vector part the same way and keeps w.
    return {q.x, q.z, -q.y, q.w};
}
float3 exchanged(float3 v) {
    // Exchange of y and z with no sign change, e.g. (1, 2, 3) becomes (1, 3, 2), as expected for
    // the scale of a swapped transform.
    return {v.x, v.z, v.y};
}
float3 scaled(float3 v, float f) {
    // Multiplies each component by f.
    return {v.x * f, v.y * f, v.z * f};
}

Matrix4x4 counting() {
    Matrix4x4 m;
    // Entries 1 to 16 in storage order, so each index stays recognizable after a converter moves
    // or negates it.
    for (int i = 0; i < 16; ++i)
        m.m[i] = static_cast<float>(i + 1);
    return m;
}

// Column-major product a * b, summed in plain order.
Matrix4x4 product(const Matrix4x4& a, const Matrix4x4& b) {
    // Starts at zero so the loop can accumulate into it.
    Matrix4x4 out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                out.at(c, r) += a.at(k, r) * b.at(c, k);
    return out;
}

// P maps (a, b, c, d) to (a, c, -b, d); the swap is P M P-transposed.
Matrix4x4 axisSwapped(const Matrix4x4& m) {
    const Matrix4x4 p{{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}};
    // The transpose of p, which for this signed permutation is also its inverse.
    const Matrix4x4 pt{{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}};
    return product(product(p, m), pt);
}

template <class T>
std::vector<T> valuesOf(const mu::CopyOnWriteArray<T>& array) {
    // Copies the elements into a vector, so EXPECT_EQ can compare whole arrays.
    return std::vector<T>(array.cbegin(), array.cend());
}

template <class T>
void fill(mu::CopyOnWriteArray<T>& array, std::vector<T> values) {
    // Gives the array the vector's data and size.
    array.assign(values.data(), values.size());
}

template <class T, class F>
std::vector<T> mapped(const std::vector<T>& values, F f) {
    // Applies f to each element in order.
    std::vector<T> out;
    for (const T& v : values)
        out.push_back(f(v));
    return out;
}

// -- the list builder

std::string kindsOf(const ms::EntityConverterList& list, float* factor = nullptr) {
    // One letter per converter in list order (S scale, X flipX, Y flipYZ, R rotateX); any other
    // type adds none. When factor is given, it ends holding the last scale factor seen.
    std::string kinds;
    for (const auto& converter : list) {
        if (const auto* scale = dynamic_cast<ms::ScaleConverter*>(converter.get())) {
            kinds += 'S';
            if (factor != nullptr)
                *factor = scale->scale;
        } else if (dynamic_cast<ms::FlipX_HandednessCorrector*>(converter.get())) {
            kinds += 'X';
        } else if (dynamic_cast<ms::FlipYZ_ZUpCorrector*>(converter.get())) {
            kinds += 'Y';
        } else if (dynamic_cast<ms::RotateX_ZUpCorrector*>(converter.get())) {
            kinds += 'R';
        }
    }
    return kinds;
}

TEST(ConverterList, BuiltFromModeScaleCorrectionAndDirection) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        std::int32_t mode;
        float scale;
        std::int32_t zUp;
        bool forward;
        const char* kinds;
        float factor;
    } cases[] = {
        {0, 1, 0, true, "", 0},
        {3, 100, 0, true, "SXYYY", 100},
        {3, 100, 0, false, "SXY", 1.0f / 100},
        {1, 1, 0, true, "X", 0},
        {2, 1, 1, true, "RRRRRRR", 0},
        {2, 1, 1, false, "R", 0},
        {2, 1, 2, true, "", 0},
        {3, 1, -1, true, "X", 0},
        {4, 2, 0, true, "S", 2},
        {3, nan, 0, false, "XY", 0},
        {0, 0, 0, false, "S", inf},
        {0, 0, 0, true, "S", 0},
    };
    // From the rows: mode 3 gives scale, flipX and flipYZ; mode 1 gives flipX only; mode 2 with
    // zUp 1 gives rotateX; mode 4 gives scale only. Scale comes first, with its factor forward and
    // its reciprocal backward. A scale of 1 or NaN adds no scale converter, while 0 adds one, with
    // factor 0 forward and infinity backward. A turn appears once backward and repeated forward,
    // three flipYZ or seven rotateX. zUp 2 yields no turn, and zUp -1 drops it.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " scale " << c.scale << " zUp "
                                        << c.zUp << (c.forward ? " forward" : " backward"));
        float factor = 0;
        const auto list =
            ms::createEntityConverters({0, -1, 4, c.zUp}, {c.mode, c.scale}, c.forward);
        EXPECT_EQ(kindsOf(list, &factor), c.kinds);
        // Without a scale converter, factor keeps its starting 0, which those rows expect.
        EXPECT_EQ(factor, c.factor);
    }
}

// One converter of each kind, for the tables.
class EachConverter : public testing::Test {
protected:
    // Factor 10, so scaled values in the tables are easy to check.
    ms::ScaleConverter scale10{10};
    ms::FlipX_HandednessCorrector flipX;
    ms::FlipYZ_ZUpCorrector flipYZ;
    ms::RotateX_ZUpCorrector rotateX;
};

// -- transforms, cameras and lights

std::shared_ptr<ms::Transform> placed(ms::Entity::Type type, const char* path) {
    // The type picks Camera, Light or plain Transform, and each gets the same non-trivial
    // position, rotation and scale, so every converter has something to change.
    std::shared_ptr<ms::Transform> t;
    if (type == ms::Entity::CameraType)
        t = ms::Camera::create();
    else if (type == ms::Entity::LightType)
        t = ms::Light::create();
    else
        t = ms::Transform::create();
    t->path = path;
    t->position = {1, 2, 3};
    t->rotation = {0.1f, 0.2f, 0.3f, 0.9f};
    t->scale = {2, 3, 4};
    return t;
}

TEST_F(EachConverter, TransformsCamerasAndLightsAsRecords) {
    // The fixture rotation after swapped, the result expected from flipYZ on a plain transform.
    const Quaternion turned = {0.1f, 0.3f, -0.2f, 0.9f};
    const struct {
        const char* name;
        ms::EntityConverter& converter;
        ms::Entity::Type type;
        const char* path;
        Quaternion rotation;  // replaces the fixture's before converting
        float3 position;
        Quaternion expectedRotation;
        float3 expectedScale;
    } cases[] = {
        {"scale",
         scale10,
         ms::Entity::TransformType,
         "/a",
         {0.1f, 0.2f, 0.3f, 0.9f},
         {10, 20, 30},
         {0.1f, 0.2f, 0.3f, 0.9f},
         {2, 3, 4}},
        {"scale camera",
         scale10,
         ms::Entity::CameraType,
         "/a/b",
         {0, 0, 0, 1},
         {10, 20, 30},
         {0, 0, 0, 1},
         {2, 3, 4}},
        {"flipX",
         flipX,
         ms::Entity::TransformType,
         "/a",
         {0.1f, 0.2f, 0.3f, 0.9f},
         {-1, 2, 3},
         {0.1f, -0.2f, -0.3f, 0.9f},
         {2, 3, 4}},
        {"flipX light",
         flipX,
         ms::Entity::LightType,
         "/a",
         {0.1f, 0.2f, 0.3f, 0.9f},
         {-1, 2, 3},
         {0.1f, -0.2f, -0.3f, 0.9f},
         {2, 3, 4}},
        {"flipYZ",
         flipYZ,
         ms::Entity::TransformType,
         "/a/b",
         {0.1f, 0.2f, 0.3f, 0.9f},
         {1, 3, -2},
         turned,
         {2, 4, 3}},
        {"flipYZ camera",
         flipYZ,
         ms::Entity::CameraType,
         "/a",
         {0, 0, 0, 1},
         {1, 3, -2},
         {-s, 0, 0, s},
         {2, 4, 3}},
        {"flipYZ light",
         flipYZ,
         ms::Entity::LightType,
         "/a/b",
         {0, 0, 0, 1},
         {1, 3, -2},
         {-s, 0, 0, s},
         {2, 4, 3}},
        {"rotateX top-level",
         rotateX,
         ms::Entity::TransformType,
         "/a",
         {0, 0, 0, 1},
         {1, 3, -2},
         {-s, 0, 0, s},
         {2, 4, 3}},
        {"rotateX top-level camera",
         rotateX,
         ms::Entity::CameraType,
         "/cam",
         {0, 0, 0, 1},
         {1, 3, -2},
         {-s, 0, 0, s},
         {2, 4, 3}},
        {"rotateX nested",
         rotateX,
         ms::Entity::TransformType,
         "/a/b",
         {0.1f, 0.2f, 0.3f, 0.9f},
         {1, 2, 3},
         {0.1f, 0.2f, 0.3f, 0.9f},
         {2, 3, 4}},
        {"rotateX without a path",
         rotateX,
         ms::Entity::LightType,
         "",
         {0, 0, 0, 1},
         {1, 2, 3},
         {0, 0, 0, 1},
         {2, 3, 4}},
    };
    // Scale multiplies only the position. flipX mirrors position and rotation. flipYZ swaps the
    // position at any depth and exchanges the y and z of scale. It swaps a plain transform's
    // rotation, but turns the identity rotation of a camera or light into (-s, 0, 0, s). rotateX
    // does the same for any type at a top-level path, and nothing for nested or empty paths.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = placed(c.type, c.path);
        t->rotation = c.rotation;
        c.converter.convertEntity(*t);
        EXPECT_EQ(t->position, c.position);
        EXPECT_EQ(t->rotation, c.expectedRotation);
        EXPECT_EQ(t->scale, c.expectedScale);
        // No converter touches the path.
        EXPECT_EQ(t->path, c.path);
    }
}

TEST(Converters, RotateXMultipliesOnTheLeft) {
    auto t = placed(ms::Entity::TransformType, "/a");
    t->rotation = {0, 0.5f, 0.25f, 1};
    ms::RotateX_ZUpCorrector().convertEntity(*t);
    // (s(x - w), s(y + z), s(z - y), s(w + x)), each rounded once for these values; the product
    // on the right would give y = 0.25 s.
    EXPECT_EQ(t->rotation, (Quaternion{-s, s * 0.75f, s * -0.25f, s}));
}

TEST(Converters, CameraMatricesAndLengths) {
    auto make = [] {
        auto camera = ms::Camera::create();
        camera->path = "/cam";
        camera->position = {0, 0, 0};
        camera->rotation = {0, 0, 0, 1};
        camera->value1 = 5;
        camera->value2 = 6;
        camera->value3 = 7;
        camera->value4 = 8;
        camera->matrix1 = counting();
        camera->matrix2 = counting();
        // matrix2 differs from matrix1 in entry 0, so each matrix is checked against its own
        // input.
        camera->matrix2.m[0] = -3;
        return camera;
    };
    {
        SCOPED_TRACE("scale");
        auto camera = make();
        ms::ScaleConverter(10).convertEntity(*camera);
        EXPECT_EQ(camera->position, (float3{0, 0, 0}));
        EXPECT_EQ(camera->value1, 5);
        EXPECT_EQ(camera->value2, 60);
        EXPECT_EQ(camera->value3, 70);
        EXPECT_EQ(camera->value4, 8);
        Matrix4x4 expected = counting();
        // Scale multiplies only entries 12 to 14 (column 3, rows 0 to 2). It multiplies value2 and
        // value3 and leaves value1 and value4.
        expected.m[12] = 130;
        expected.m[13] = 140;
        expected.m[14] = 150;
        EXPECT_EQ(camera->matrix1, expected);
        expected.m[0] = -3;
        EXPECT_EQ(camera->matrix2, expected);
    }
    {
        SCOPED_TRACE("flipX changes exactly the indices 1, 2, 3, 4, 8 and 12");
        auto camera = make();
        const Matrix4x4 before2 = camera->matrix2;
        ms::FlipX_HandednessCorrector().convertEntity(*camera);
        for (int i = 0; i < 16; ++i) {
            // With index = column * 4 + row, these are the entries where exactly one of row and
            // column is 0, i.e. S M S with S = diag(-1, 1, 1, 1).
            const bool flips = i == 1 || i == 2 || i == 3 || i == 4 || i == 8 || i == 12;
            EXPECT_EQ(camera->matrix1.m[i], flips ? -(i + 1.0f) : i + 1.0f) << i;
            EXPECT_EQ(camera->matrix2.m[i], flips ? -before2.m[i] : before2.m[i]) << i;
        }
        // flipX leaves value2 as it was.
        EXPECT_EQ(camera->value2, 6);
    }
    {
        SCOPED_TRACE("flipYZ is P M P-transposed");
        auto camera = make();
        const Matrix4x4 before2 = camera->matrix2;
        ms::FlipYZ_ZUpCorrector().convertEntity(*camera);
        // Both matrices become P M P-transposed, and the identity rotation is turned as for
        // cameras in the table.
        EXPECT_EQ(camera->matrix1, axisSwapped(counting()));
        EXPECT_EQ(camera->matrix2, axisSwapped(before2));
        EXPECT_EQ(camera->rotation, (Quaternion{-s, 0, 0, s}));
    }
    {
        SCOPED_TRACE("rotateX leaves the matrices");
        auto camera = make();
        ms::RotateX_ZUpCorrector().convertEntity(*camera);
        // On a top-level camera, rotateX turns the rotation but leaves the matrices and value2.
        EXPECT_EQ(camera->matrix1, counting());
        EXPECT_EQ(camera->value2, 6);
        EXPECT_EQ(camera->rotation, (Quaternion{-s, 0, 0, s}));
    }
}

TEST(Converters, LightLengthIsScaled) {
    auto light = ms::Light::create();
    light->value1 = 3;
    // Only value2 is multiplied, and neither flipX nor flipYZ changes it afterwards.
    light->value2 = 4;
    light->value3 = 5;
    ms::ScaleConverter(10).convertEntity(*light);
    EXPECT_EQ(light->value1, 3);
    EXPECT_EQ(light->value2, 40);
    EXPECT_EQ(light->value3, 5);
    ms::FlipX_HandednessCorrector().convertEntity(*light);
    ms::FlipYZ_ZUpCorrector().convertEntity(*light);
    EXPECT_EQ(light->value2, 40);
}

TEST(Converters, PlainEntityIsLeftUntouched) {
    auto entity = ms::Entity::create();
    entity->path = "/a";
    // A plain Entity passes through every converter built for these settings, and its path is left
    // as it was.
    for (const auto& converter : ms::createEntityConverters({0, -1, 4, 1}, {3, 100}, true))
        converter->convertEntity(*entity);
    EXPECT_EQ(entity->path, "/a");
}

// -- meshes

const std::vector<float3> kPoints = {{1, 2, 3}, {4, 5, 6}, {-7, 8, -9}};
// Distinct coordinates in every element, so a sign change or a swap of y and z shows everywhere.
const std::vector<float3> kNormals = {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
const std::vector<float4> kTangents = {{1, 2, 3, -1}, {4, 5, 6, 1}, {0, 1, 0, 1}};
const std::vector<float3> kVelocities = {{1, 0, 2}, {0, 3, 0}, {4, 5, 6}};
// Compared byte for byte after converting, to show that no converter reorders the triangle
// indices.
const std::vector<std::int32_t> kIndices = {0, 1, 2, 2, 1, 0};
const std::vector<float3> kFramePoints = {{0.5f, 1, 2}, {3, 4, 5}, {6, 7, 8}};
const std::vector<float3> kFrameNormals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
const std::vector<float3> kFrameTangents = {{2, 3, 4}, {5, 6, 7}, {8, 9, 10}};

std::shared_ptr<ms::Mesh> meshFixture(const char* path) {
    auto mesh = ms::Mesh::create();
    mesh->path = path;
    mesh->position = {1, 2, 3};
    fill(mesh->points, kPoints);
    fill(mesh->normals, kNormals);
    fill(mesh->tangents, kTangents);
    fill(mesh->velocities, kVelocities);
    fill(mesh->indices, kIndices);
    auto bone = ms::BoneData::create();
    // A counting bindpose, so the entries each converter moves or negates can be traced.
    bone->bindpose = counting();
    mesh->bones.push_back(bone);
    auto frame = ms::BlendShapeFrameData::create();
    fill(frame->points, kFramePoints);
    fill(frame->normals, kFrameNormals);
    fill(frame->tangents, kFrameTangents);
    auto shape = ms::BlendShapeData::create();
    shape->frames.push_back(frame);
    mesh->blendshapes.push_back(shape);
    return mesh;
}

TEST_F(EachConverter, MeshesByConverter) {
    const auto same3 = [](float3 v) { return v; };
    const auto same4 = [](float4 v) { return v; };
    const auto by10 = [](float3 v) { return scaled(v, 10); };
    Matrix4x4 scaledPose = counting();
    scaledPose.m[12] = 130;
    scaledPose.m[13] = 140;
    scaledPose.m[14] = 150;
    Matrix4x4 mirroredPose = counting();
    // The same six entries flipX negates in the camera matrices.
    for (int i : {1, 2, 3, 4, 8, 12})
        mirroredPose.m[i] = -mirroredPose.m[i];

    const struct {
        const char* name;
        ms::EntityConverter& converter;
        const char* path;
        float3 position;
        std::function<float3(float3)> points;      // points and frame points
        std::function<float3(float3)> directions;  // normals, velocities, frame normals/tangents
        std::function<float4(float4)> tangents;
        Matrix4x4 bindpose;
    } cases[] = {
        {"scale", scale10, "/m", {10, 20, 30}, by10, same3, same4, scaledPose},
        {"flipX",
         flipX,
         "/m",
         {-1, 2, 3},
         [](float3 v) { return mirrored(v); },
         [](float3 v) { return mirrored(v); },
         [](float4 v) { return mirrored(v); },
         mirroredPose},
        {"flipYZ",
         flipYZ,
         "/a/m",
         {1, 3, -2},
         [](float3 v) { return swapped(v); },
         [](float3 v) { return swapped(v); },
         [](float4 v) { return swapped(v); },
         axisSwapped(counting())},
        {"rotateX top-level", rotateX, "/m", {1, 3, -2}, same3, same3, same4, counting()},
        {"rotateX nested", rotateX, "/a/m", {1, 2, 3}, same3, same3, same4, counting()},
    };
    // Scale multiplies position, points, frame points and the bindpose translation by 10, and
    // leaves directions and tangents alone. flipX mirrors every array and the bindpose. flipYZ
    // swaps them even at a nested path and makes the bindpose P M P-transposed. rotateX turns only
    // the position of a top-level mesh.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = meshFixture(c.path);
        // Raw index bytes taken before converting; the memcmp after it shows that even the
        // mirroring converters keep the triangle order.
        const std::vector<char> indexBytes(
            reinterpret_cast<const char*>(mesh->indices.cdata()),
            reinterpret_cast<const char*>(mesh->indices.cdata() + mesh->indices.size()));
        c.converter.convertEntity(*mesh);
        EXPECT_EQ(mesh->position, c.position);
        EXPECT_EQ(valuesOf(mesh->points), mapped(kPoints, c.points));
        EXPECT_EQ(valuesOf(mesh->normals), mapped(kNormals, c.directions));
        EXPECT_EQ(valuesOf(mesh->velocities), mapped(kVelocities, c.directions));
        EXPECT_EQ(valuesOf(mesh->tangents), mapped(kTangents, c.tangents));
        EXPECT_EQ(mesh->bones[0]->bindpose, c.bindpose);
        const auto& frame = *mesh->blendshapes[0]->frames[0];
        EXPECT_EQ(valuesOf(frame.points), mapped(kFramePoints, c.points));
        EXPECT_EQ(valuesOf(frame.normals), mapped(kFrameNormals, c.directions));
        // Frame tangents have three components and follow the directions, unlike the
        // four-component mesh tangents.
        EXPECT_EQ(valuesOf(frame.tangents), mapped(kFrameTangents, c.directions));
        EXPECT_EQ(std::memcmp(mesh->indices.cdata(), indexBytes.data(), indexBytes.size()), 0);
    }
}

// -- point clouds and curves

const std::vector<Quaternion> kRotations = {{0.1f, 0.2f, 0.3f, 0.9f}, {0, 0, 0, 1}};
const std::vector<float3> kCloudPoints = {{1, 2, 3}, {-4, 5, -6}};
const std::vector<float3> kVectors1 = {{2, 3, 4}, {5, 6, 7}};
const std::vector<float3> kVectors2 = {{9, 8, 7}, {6, 5, 4}};
const std::vector<float4> kQuads = {{1, 2, 3, 4}, {5, 6, 7, 8}};

TEST_F(EachConverter, PointCloudsByConverter) {
    const auto same3 = [](float3 v) { return v; };
    const auto sameQ = [](Quaternion q) { return q; };
    const struct {
        const char* name;
        ms::EntityConverter& converter;
        std::function<float3(float3)> points;
        std::function<Quaternion(Quaternion)> rotations;
        std::function<float3(float3)> vectors1;
    } cases[] = {
        {"scale", scale10, [](float3 v) { return scaled(v, 10); }, sameQ, same3},
        {"flipX", flipX, [](float3 v) { return mirrored(v); },
         [](Quaternion q) { return mirrored(q); }, [](float3 v) { return mirrored(v); }},
        {"flipYZ: vectors1 scale-like", flipYZ, [](float3 v) { return swapped(v); },
         [](Quaternion q) { return swapped(q); }, [](float3 v) { return exchanged(v); }},
        {"rotateX", rotateX, same3, sameQ, same3},
    };
    // flipYZ swaps points and rotations but exchanges vectors1 without a sign, as it does a scale.
    // vectors2, quads and ids are left alone by every converter, and rotateX changes no array of
    // the cloud.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cloud = ms::Points::create();
        cloud->path = "/p";
        fill(cloud->points, kCloudPoints);
        fill(cloud->rotations, kRotations);
        fill(cloud->vectors1, kVectors1);
        fill(cloud->vectors2, kVectors2);
        fill(cloud->quads, kQuads);
        fill(cloud->ids, {3, 4});
        c.converter.convertEntity(*cloud);
        EXPECT_EQ(valuesOf(cloud->points), mapped(kCloudPoints, c.points));
        EXPECT_EQ(valuesOf(cloud->rotations), mapped(kRotations, c.rotations));
        EXPECT_EQ(valuesOf(cloud->vectors1), mapped(kVectors1, c.vectors1));
        EXPECT_EQ(valuesOf(cloud->vectors2), kVectors2);
        EXPECT_EQ(valuesOf(cloud->quads), kQuads);
        EXPECT_EQ(valuesOf(cloud->ids), (std::vector<std::int32_t>{3, 4}));
    }
}

TEST_F(EachConverter, CurveSplinesByConverter) {
    const std::vector<float3> p1 = {{1, 2, 3}};
    const std::vector<float3> p2 = {{4, 5, 6}, {7, 8, 9}};
    const std::vector<float3> p3 = {{-1, -2, -3}};
    const struct {
        const char* name;
        ms::EntityConverter& converter;
        const char* path;
        float3 position;
        std::function<float3(float3)> map;
    } cases[] = {
        {"scale", scale10, "/c", {10, 20, 30}, [](float3 v) { return scaled(v, 10); }},
        {"flipX", flipX, "/c", {-1, 2, 3}, [](float3 v) { return mirrored(v); }},
        {"flipYZ", flipYZ, "/a/c", {1, 3, -2}, [](float3 v) { return swapped(v); }},
        {"rotateX top-level", rotateX, "/c", {1, 3, -2}, [](float3 v) { return v; }},
    };
    // Each converter maps all three lists of a spline the same way, and the second, empty spline
    // stays empty. rotateX at top level turns the curve's position but leaves its spline points.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto curve = ms::Curve::create();
        curve->path = c.path;
        curve->position = {1, 2, 3};
        auto spline = ms::CurveSpline::create();
        fill(spline->points1, p1);
        fill(spline->points2, p2);
        fill(spline->points3, p3);
        curve->splines = {spline, ms::CurveSpline::create()};
        c.converter.convertEntity(*curve);
        EXPECT_EQ(curve->position, c.position);
        EXPECT_EQ(valuesOf(spline->points1), mapped(p1, c.map));
        EXPECT_EQ(valuesOf(spline->points2), mapped(p2, c.map));
        EXPECT_EQ(valuesOf(spline->points3), mapped(p3, c.map));
        EXPECT_TRUE(curve->splines[1]->points1.empty());
    }
}

// -- animation curves

template <class... Values>
std::string packed(Values... values) {
    // Appends the raw bytes of each value in argument order, with no padding between them.
    std::string bytes;
    (bytes.append(reinterpret_cast<const char*>(&values), sizeof values), ...);
    return bytes;
}

std::string bytesOf(const ms::AnimationCurve& curve) {
    // The curve's key bytes as a string, for exact comparison.
    return std::string(curve.data.cdata(), curve.data.size());
}

std::shared_ptr<ms::AnimationClip> clipWith(std::int32_t entityType, const char* path,
                                            const char* name, std::int32_t keyType,
                                            std::int32_t flags, const std::string& keys) {
    // One clip holding one animation with one curve, whose fields and raw key bytes come from the
    // arguments.
    auto curve = ms::AnimationCurve::create();
    curve->name = name;
    curve->keyType = keyType;
    curve->curveFlags = flags;
    curve->data.assign(keys.data(), keys.size());
    auto animation = ms::Animation::create();
    animation->entityType = entityType;
    animation->path = path;
    animation->curves.push_back(curve);
    auto clip = ms::AnimationClip::create();
    clip->animations.push_back(animation);
    return clip;
}

TEST_F(EachConverter, AnimationCurvesByFlagsKeyTypeEntityTypeAndName) {
    const char* rotation = "Transform.rotation";
    const Quaternion identity{0, 0, 0, 1};
    const Quaternion q{0.1f, 0.2f, 0.3f, 0.9f};
    // Every curve holds two keys at times 0.25 and 0.5; the second holds (1, 2, 3[, 4]).
    const auto keys = [](auto first, auto second) { return packed(0.25f, first, 0.5f, second); };
    // The z values mix a zero, a negative and a fraction, so sign changes and swaps show in every
    // key.
    const float3 v3{1, 2, 3};
    const float4 v4{1, 2, 3, 4};
    const float3 z3{0, -1, 0.5f};
    const float4 z4{0, -1, 0.5f, 2};
    // Key times 0.25 and 0.5 come back unchanged in every expected row; only the values move.
    const struct {
        const char* name;
        ms::EntityConverter& converter;
        std::int32_t entityType;
        const char* path;
        const char* curveName;
        std::int32_t keyType;
        std::int32_t flags;
        std::string keys;
        std::string expected;
    } cases[] = {
        // curveFlags 0: nothing changes for any converter.
        {"scale, flags 0", scale10, 1, "/a", "", 4, 0, keys(z3, v3), keys(z3, v3)},
        {"flipX, flags 0", flipX, 1, "/a", "", 4, 0, keys(z3, v3), keys(z3, v3)},
        {"flipYZ, flags 0", flipYZ, 2, "/a", rotation, 6, 0, keys(identity, q), keys(identity, q)},
        {"rotateX, flags 0", rotateX, 1, "/a", "", 6, 0, keys(identity, q), keys(identity, q)},
        // Scale: lengths only, float to float4.
        {"scale float", scale10, 1, "/a", "", 2, 1, keys(1.5f, -2.0f), keys(15.0f, -20.0f)},
        {"scale float2", scale10, 1, "/a", "", 3, 1, keys(mu::float2{1, 2}, mu::float2{3, 4}),
         keys(mu::float2{10, 20}, mu::float2{30, 40})},
        {"scale float3", scale10, 1, "/a", "", 4, 1, keys(z3, v3),
         keys(scaled(z3, 10), scaled(v3, 10))},
        {"scale float4", scale10, 1, "/a", "", 5, 1, keys(z4, v4),
         keys(float4{0, -10, 5, 20}, float4{10, 20, 30, 40})},
        {"scale int32 stays", scale10, 1, "/a", "", 1, 1, keys(7, 8), keys(7, 8)},
        {"scale quaternion stays", scale10, 1, "/a", "", 6, 1, keys(q, q), keys(q, q)},
        {"scale, spatial flags only", scale10, 1, "/a", "", 4, 2, keys(z3, v3), keys(z3, v3)},
        // FlipX: spatial, not scale-like.
        {"flipX float3", flipX, 1, "/a", "", 4, 2, keys(z3, v3), keys(mirrored(z3), mirrored(v3))},
        {"flipX float4", flipX, 1, "/a", "", 5, 2, keys(z4, v4), keys(mirrored(z4), mirrored(v4))},
        {"flipX quaternion", flipX, 2, "/a", rotation, 6, 2, keys(identity, q),
         keys(mirrored(identity), mirrored(q))},
        {"flipX float stays", flipX, 1, "/a", "", 2, 3, keys(1.0f, 2.0f), keys(1.0f, 2.0f)},
        {"flipX flags 6 stays", flipX, 1, "/a", "", 4, 6, keys(z3, v3), keys(z3, v3)},
        // FlipYZ: at any depth; the rotation of a camera or light takes the product with qX.
        {"flipYZ float3", flipYZ, 1, "/a/b", "", 4, 2, keys(z3, v3),
         keys(swapped(z3), swapped(v3))},
        {"flipYZ float3 flags 6", flipYZ, 1, "/a", "", 4, 6, keys(z3, v3),
         keys(exchanged(z3), exchanged(v3))},
        {"flipYZ float4", flipYZ, 1, "/a", "", 5, 2, keys(z4, v4), keys(swapped(z4), swapped(v4))},
        {"flipYZ float4 flags 6", flipYZ, 1, "/a", "", 5, 6, keys(z4, v4),
         keys(float4{0, 0.5f, -1, 2}, float4{1, 3, 2, 4})},
        {"flipYZ rotation of a transform", flipYZ, 1, "/a", rotation, 6, 2, keys(identity, q),
         keys(swapped(identity), swapped(q))},
        {"flipYZ rotation of a camera", flipYZ, 2, "/a", rotation, 6, 2, keys(identity, identity),
         keys(Quaternion{-s, 0, 0, s}, Quaternion{-s, 0, 0, s})},
        {"flipYZ rotation of a light", flipYZ, 3, "/a/b", rotation, 6, 2, keys(identity, identity),
         keys(Quaternion{-s, 0, 0, s}, Quaternion{-s, 0, 0, s})},
        {"flipYZ camera, name with a trailing blank", flipYZ, 2, "/a", "Transform.rotation ", 6, 2,
         keys(identity, q), keys(swapped(identity), swapped(q))},
        {"flipYZ camera, other quaternion curve", flipYZ, 2, "/a", "Transform.other", 6, 2,
         keys(identity, q), keys(swapped(identity), swapped(q))},
        // RotateX: top-level animations only; rotations take qX on the left.
        {"rotateX float3", rotateX, 1, "/a", "", 4, 2, keys(z3, v3),
         keys(swapped(z3), swapped(v3))},
        {"rotateX float3 flags 6", rotateX, 1, "/a", "", 4, 6, keys(z3, v3),
         keys(exchanged(z3), exchanged(v3))},
        {"rotateX float4 flags 6", rotateX, 1, "/a", "", 5, 6, keys(z4, v4),
         keys(float4{0, 0.5f, -1, 2}, float4{1, 3, 2, 4})},
        {"rotateX quaternion", rotateX, 1, "/a", rotation, 6, 2, keys(identity, identity),
         keys(Quaternion{-s, 0, 0, s}, Quaternion{-s, 0, 0, s})},
        {"rotateX nested", rotateX, 1, "/a/b", "", 4, 2, keys(z3, v3), keys(z3, v3)},
    };
    // With flags 0 nothing changes. Scale acts with flags 1 on float to float4 keys, w included,
    // but with flags 2 it does nothing. flipX mirrors float3, float4 and quaternion keys under
    // flags 2, and leaves flags 6 alone. flipYZ and rotateX swap under flags 2 and exchange y and
    // z without a sign under flags 6. A camera or light curve named exactly "Transform.rotation"
    // gets the turn product instead of a swap. rotateX leaves nested paths alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clip = clipWith(c.entityType, c.path, c.curveName, c.keyType, c.flags, c.keys);
        c.converter.convertAnimationClip(*clip);
        const ms::AnimationCurve& curve = *clip->animations[0]->curves[0];
        EXPECT_EQ(bytesOf(curve), c.expected);
        // The key type itself never changes.
        EXPECT_EQ(curve.keyType, c.keyType);
    }
}

TEST(Converters, CurvesOutsideTheKeyTableAndFlipYZCurveAloneChangeNothing) {
    const std::string keys = packed(0.25f, float4{1, 2, 3, 4}, 0.5f, float4{5, 6, 7, 8});
    // converters is the scale, flipX and three-flipYZ list of the list test, and rotators holds
    // its single backward rotateX.
    const auto converters = ms::createEntityConverters({0, -1, 4, 0}, {3, 100}, true);
    const auto rotators = ms::createEntityConverters({0, -1, 4, 1}, {2, 1}, false);
    // Key types 0, -1 and 7 lie outside the table's 1 to 6; even on a camera rotation curve with
    // flags 7, their bytes and key type stay.
    for (std::int32_t keyType : {0, -1, 7}) {
        SCOPED_TRACE(keyType);
        auto clip = clipWith(2, "/a", "Transform.rotation", keyType, 7, keys);
        for (const auto& converter : converters)
            converter->convertAnimationClip(*clip);
        rotators[0]->convertAnimationClip(*clip);
        EXPECT_EQ(bytesOf(*clip->animations[0]->curves[0]), keys);
        EXPECT_EQ(clip->animations[0]->curves[0]->keyType, keyType);
    }
    auto clip = clipWith(2, "/a", "Transform.rotation", 4, 2, keys);
    // Called on the curve directly instead of through the clip, flipYZ leaves these bytes as they
    // are.
    ms::FlipYZ_ZUpCorrector().convertAnimationCurve(*clip->animations[0]->curves[0]);
    EXPECT_EQ(bytesOf(*clip->animations[0]->curves[0]), keys);
}

// -- repeated turns

TEST(Converters, FourFlipYZTurnsComeBack) {
    // Four flipYZ bring position and scale back exactly. A plain transform's rotation also comes
    // back, while a camera's or light's comes back negated, which is the same rotation.
    for (ms::Entity::Type type :
         {ms::Entity::TransformType, ms::Entity::CameraType, ms::Entity::LightType}) {
        SCOPED_TRACE(type);
        auto t = placed(type, "/a/b");
        ms::FlipYZ_ZUpCorrector flipYZ;
        for (int i = 0; i < 4; ++i)
            flipYZ.convertEntity(*t);
        EXPECT_EQ(t->position, (float3{1, 2, 3}));
        EXPECT_EQ(t->scale, (float3{2, 3, 4}));
        if (type == ms::Entity::TransformType) {
            EXPECT_EQ(t->rotation, (Quaternion{0.1f, 0.2f, 0.3f, 0.9f}));
        } else {
            // qX to the fourth power is (0, 0, 0, -1).
            EXPECT_NEAR(t->rotation.x, -0.1f, 1e-6f);
            EXPECT_NEAR(t->rotation.y, -0.2f, 1e-6f);
            EXPECT_NEAR(t->rotation.z, -0.3f, 1e-6f);
            EXPECT_NEAR(t->rotation.w, -0.9f, 1e-6f);
        }
    }
}

TEST(Converters, SevenRotateXProductsGiveTheInverseTurn) {
    auto t = placed(ms::Entity::TransformType, "/a");
    t->rotation = {0, 0, 0, 1};
    // These settings give seven rotateX. One gives (-s, 0, 0, s) and position (1, 3, -2); seven
    // give the inverse turn (s, 0, 0, s) and (1, -3, 2), and scale y and z end exchanged after an
    // odd number of swaps.
    for (const auto& converter : ms::createEntityConverters({0, -1, 4, 1}, {2, 1}, true))
        converter->convertEntity(*t);
    EXPECT_NEAR(t->rotation.x, s, 1e-6f);
    EXPECT_NEAR(t->rotation.y, 0, 1e-6f);
    EXPECT_NEAR(t->rotation.z, 0, 1e-6f);
    EXPECT_NEAR(t->rotation.w, s, 1e-6f);
    EXPECT_EQ(t->position, (float3{1, -3, 2}));
    EXPECT_EQ(t->scale, (float3{2, 4, 3}));
}

// -- borrowed stream buffers

TEST(Converters, ConvertingWhatWasReadFromAMemoryStreamLeavesItsBufferAlone) {
    auto mesh = meshFixture("/m");
    mesh->updateDataFlags();
    auto cloud = ms::Points::create();
    cloud->path = "/p";
    fill(cloud->points, kCloudPoints);
    fill(cloud->rotations, kRotations);
    fill(cloud->vectors1, kVectors1);
    cloud->updateDataFlags();
    // A quaternion curve on a camera, plus at 914 a float3 curve taken from a second clip, so both
    // key kinds sit in the stream.
    auto clip = clipWith(2, "/cam", "Transform.rotation", 6, 3,
                         packed(0.0f, Quaternion{0.1f, 0.2f, 0.3f, 0.9f}));
    clip->animations[0]->curves.push_back(
        clipWith(1, "", "p", 4, 3, packed(0.0f, float3{1, 2, 3}))->animations[0]->curves[0]);
    const std::string bytes = written([&](std::ostream& os) {
        mesh->serialize(os);
        cloud->serialize(os);
        clip->serialize(os);
    });
    // A separate copy, because bytes itself is the buffer the stream reads from.
    const std::string original = bytes;

    // The asserts below require the arrays read from here to view this buffer.
    mu::MemoryStream in(bytes.data(), bytes.size());
    const auto readMesh = ms::Entity::create(in);
    const auto readCloud = ms::Entity::create(in);
    const auto readClip = ms::Asset::create(in);
    auto& m = static_cast<ms::Mesh&>(*readMesh);
    auto& p = static_cast<ms::Points&>(*readCloud);
    auto& a = static_cast<ms::AnimationClip&>(*readClip);
    ASSERT_NE(m.points.view(), nullptr);
    ASSERT_NE(p.points.view(), nullptr);
    ASSERT_NE(a.animations[0]->curves[0]->data.view(), nullptr);
    // The same scale, flipX and three-flipYZ list used above.
    for (const auto& converter : ms::createEntityConverters({0, -1, 4, 0}, {3, 100}, true)) {
        converter->convertEntity(m);
        converter->convertEntity(p);
        converter->convertAnimationClip(a);
    }
    // The buffer is unchanged while the read values did change, so converting wrote somewhere
    // other than the viewed bytes.
    EXPECT_EQ(bytes, original);
    EXPECT_NE(valuesOf(m.points), kPoints);
    EXPECT_NE(valuesOf(p.points), kCloudPoints);
    // The second curve, the float3 one, is converted too.
    EXPECT_NE(bytesOf(*a.animations[0]->curves[1]), packed(0.0f, float3{1, 2, 3}));
}

}  // namespace
