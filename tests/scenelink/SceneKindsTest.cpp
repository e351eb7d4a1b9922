// A scene holding one of each camera, light, point cloud, curve, texture and audio asset, with
// NaN, infinities and -0.0: its round trip through both stream kinds, edits with their outcomes,
// every truncation, and counts in each of their lists and arrays that the input cannot hold.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "WireTestSupport.h"
#include "ms/Camera.h"
#include "ms/Curve.h"
#include "ms/Light.h"
#include "ms/MediaAssets.h"
#include "ms/Points.h"
#include "ms/Scene.h"
#include "ms/Serialization.h"
#include "orvel/testing/AllocationWatch.h"

namespace {

using namespace scenelink_testing;
using orvel::testing::AllocationWatch;

// Errors are compared to these exact what() texts, so the messages must match in full.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr const char* kHash = "[SceneLink] scene hash doesn't match";
constexpr const char* kEnded = "[SceneLink] stream ended early";

std::string serialized(ms::Scene& scene) {
    return written([&](std::ostream& os) { scene.serialize(os); });
}

// Gives the 4-byte wire form of a count, used to overwrite count words in place.
std::string word(std::uint32_t value) {
    return written([&](std::ostream& os) { ms::write(os, value); });
}

// A float whose four bytes spell the marker, so that the bytes can be found in the scene.
float marker(const char (&text)[5]) {
    std::uint32_t bits = 0;
    // Only the four characters are copied, not the terminator. bit_cast keeps every bit, so the
    // marker bytes appear unchanged in the serialized scene.
    std::memcpy(&bits, text, 4);
    return std::bit_cast<float>(bits);
}

template <class T>
void fill(mu::CopyOnWriteArray<T>& array, std::initializer_list<T> items) {
    // Assigns from the initializer list's contiguous storage and its element count.
    array.assign(items.begin(), items.size());
}

std::shared_ptr<ms::Scene> sceneOfEveryKind() {
    // The scene is built afresh each time it is needed, so it must come out the same on every call
    // for the hashes and bytes to compare equal. Every marker appears exactly once, so at() can
    // locate fields.
    auto scene = ms::Scene::create();

    auto texture = ms::Texture::create();
    texture->name = "texture";
    texture->id = 1;
    texture->intValue1 = 64;
    texture->intValue4 = -1;
    // 21 payload bytes, so the last one sits at marker offset 20; audio has 17, so its last is at
    // 16.
    texture->data.assign("TEXPAYLOAD-0123456789", 21);
    scene->assets.push_back(texture);
    auto audio = ms::Audio::create();
    audio->name = "audio";
    audio->intValue2 = 48000;
    audio->data.assign("AUDPAYLOAD-abcdef", 17);
    scene->assets.push_back(audio);

    auto camera = ms::Camera::create();
    camera->path = "/camera";
    camera->position = {0, NAN, -0.0f};
    camera->toggle = true;
    camera->value1 = NAN;
    camera->value2 = kInf;
    camera->pair1 = {-0.0f, 1};
    camera->matrix1.m[5] = -0.0f;
    camera->matrix2 = mu::Matrix4x4::identity();
    camera->matrix2.m[12] = -kInf;
    camera->updateDataFlags();
    // updateDataFlags runs first; OR-ing the extra flag afterwards keeps that bit whatever the
    // update computed.
    camera->cameraDataFlags |= ms::Camera::HasIntValue;
    scene->entities.push_back(camera);

    auto light = ms::Light::create();
    light->path = "/light";
    light->intValue1 = 2;
    light->quad = {NAN, kInf, -0.0f, 1};
    light->value1 = -kInf;
    light->value3 = 0.5f;
    light->intValue3 = -5;
    light->updateDataFlags();
    light->lightDataFlags |= ms::Light::HasIntValue3;
    scene->entities.push_back(light);

    auto points = ms::Points::create();
    points->path = "/points";
    fill(points->points, {{marker("PTS1"), 0, 0}, {1, -0.0f, 2}, {NAN, 4, kInf}});
    fill(points->rotations, {{marker("ROT1"), 0, 0, 1}, {0, 0, 0, 1}});
    fill(points->vectors1, {{marker("VEC1"), 0, 0}});
    fill(points->quads, {{marker("QUAD"), -kInf, 0, 1}, {1, 2, 3, 4}});
    fill(points->vectors2, {{marker("VEC2"), NAN, -0.0f}});
    fill(points->ids, {0x31304449, 2, 3});  // "ID01"
    points->bounds = {{1, 2, 3}, {-0.0f, NAN, kInf}};
    points->updateDataFlags();
    scene->entities.push_back(points);

    auto curve = ms::Curve::create();
    curve->path = "/curve";
    auto first = ms::CurveSpline::create();
    fill(first->points1, {{marker("SP1A"), 0, 0}, {1, 1, 1}});
    fill(first->points2, {{marker("SP1B"), NAN, 0}});
    fill(first->points3, {{marker("SP1C"), -0.0f, kInf}});
    first->toggle = true;
    curve->splines.push_back(first);
    // The second spline stays empty, which the round trip checks through an empty points1.
    curve->splines.push_back(ms::CurveSpline::create());
    curve->updateDataFlags();
    scene->entities.push_back(curve);

    auto secondary = ms::Light::create();
    secondary->path = "/second_light";
    scene->secondaryEntities.push_back(secondary);
    return scene;
}

struct KindsScene {
    std::string bytes;

    // Every edit offset is computed from this position, so a missing or repeated marker is
    // reported rather than silently misplacing an edit.
    std::size_t at(std::string_view text) const {
        const std::size_t pos = bytes.find(text);
        EXPECT_NE(pos, std::string::npos) << text;
        EXPECT_EQ(bytes.find(text, pos + 1), std::string::npos) << text << " is not unique";
        return pos;
    }
};

const KindsScene& kindsScene() {
    // The bytes are built once on first use and shared by all tests; each test copies them before
    // editing.
    static const KindsScene built{serialized(*sceneOfEveryKind())};
    return built;
}

// Reads bytes into a scene; the stream stays with the result, as what was read may view it.
struct Reading {
    std::unique_ptr<std::istream> in;
    std::shared_ptr<ms::Scene> scene;
    std::string error;  // "" when the scene reads
};

// The scene is returned even when reading throws, so what was read before the error can still be
// checked. Only runtime_error is caught; anything else propagates and fails the test.
Reading readScene(StreamKind kind, const std::string& bytes) {
    Reading reading{openStream(kind, bytes), ms::Scene::create(), ""};
    try {
        reading.scene->deserialize(*reading.in);
    } catch (const std::runtime_error& e) {
        reading.error = e.what();
    }
    return reading;
}

void expectNoEmptyEntries(const ms::Scene& scene) {
    for (const auto& asset : scene.assets)
        EXPECT_NE(asset, nullptr);
    for (const auto* list : {&scene.entities, &scene.secondaryEntities}) {
        for (const auto& entity : *list) {
            // ASSERT returns from this helper on a null entity, so the dynamic_cast below never
            // sees one.
            ASSERT_NE(entity, nullptr);
            if (const auto* curve = dynamic_cast<const ms::Curve*>(entity.get())) {
                for (const auto& spline : curve->splines)
                    EXPECT_NE(spline, nullptr);
            }
        }
    }
}

template <class T>
const T& entityAt(const ms::Scene& scene, std::size_t i) {
    // at() throws on an index out of range, and the reference dynamic_cast throws on the wrong
    // kind, so a misread scene fails loudly.
    return dynamic_cast<const T&>(*scene.entities.at(i));
}

TEST(SceneKinds, RoundTripThroughBothStreamKinds) {
    const KindsScene& s = kindsScene();
    const auto original = sceneOfEveryKind();
    EXPECT_NE(original->hash(), 0u);
    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        const Reading r = readScene(kind, s.bytes);
        ASSERT_EQ(r.error, "");
        const ms::Scene& scene = *r.scene;
        EXPECT_EQ(scene.hash(), original->hash());
        // Writing the read scene back must give the original bytes, so NaN bits, the sign of -0.0
        // and infinities all survive the trip.
        EXPECT_EQ(serialized(*r.scene), s.bytes);
        ASSERT_EQ(scene.assets.size(), 2u);
        ASSERT_EQ(scene.entities.size(), 4u);
        ASSERT_EQ(scene.secondaryEntities.size(), 1u);
        EXPECT_EQ(scene.secondaryEntities[0]->getType(), ms::Entity::LightType);

        const auto& texture = dynamic_cast<const ms::Texture&>(*scene.assets[0]);
        EXPECT_EQ(texture.intValue4, -1);
        EXPECT_EQ(texture.checksum(), dynamic_cast<ms::Texture&>(*original->assets[0]).checksum());
        const auto& camera = entityAt<ms::Camera>(scene, 0);
        EXPECT_TRUE(std::isnan(camera.value1));
        EXPECT_EQ(camera.value2, kInf);
        EXPECT_TRUE(std::signbit(camera.position.z));
        EXPECT_TRUE(std::signbit(camera.matrix1.m[5]));
        EXPECT_EQ(camera.matrix2.m[12], -kInf);
        EXPECT_TRUE(sameCamera(camera, entityAt<ms::Camera>(*original, 0)) == false)
            << "a NaN value is never within the tolerance";
        const auto& light = entityAt<ms::Light>(scene, 1);
        EXPECT_TRUE(sameLight(light, entityAt<ms::Light>(*original, 1)));
        EXPECT_EQ(light.intValue3, -5);
        const auto& points = entityAt<ms::Points>(scene, 2);
        EXPECT_EQ(points.checksumGeometry(), original->entities[2]->checksumGeometry());
        EXPECT_TRUE(std::isinf(points.bounds.size.z));
        const auto& curve = entityAt<ms::Curve>(scene, 3);
        ASSERT_EQ(curve.splines.size(), 2u);
        EXPECT_TRUE(curve.splines[1]->points1.empty());
        EXPECT_EQ(curve.checksumGeometry(), original->entities[3]->checksumGeometry());

        // Arrays are borrowed from a memory stream's buffer and owned otherwise.
        const bool borrowed = kind == StreamKind::Memory;
        EXPECT_EQ(texture.data.view() != nullptr, borrowed);
        EXPECT_EQ(points.points.view() != nullptr, borrowed);
        EXPECT_EQ(points.ids.view() != nullptr, borrowed);
        EXPECT_EQ(curve.splines[0]->points3.view() != nullptr, borrowed);
    }
}

TEST(SceneKinds, EachEditHasItsOutcome) {
    const KindsScene& s = kindsScene();
    const struct {
        const char* name;
        // Offsets point at one byte of a field. The last of three 4-byte ids is at +11, the last
        // of two 16-byte quads at +31, and the last of two 12-byte points at +23. SP1B+4 lands in
        // the first byte of the point's NaN y component.
        std::size_t (*place)(const KindsScene&);
        const char* error;
    } cases[] = {
        {"last id", [](const KindsScene& k) { return k.at("ID01") + 11; }, kHash},
        {"first point", [](const KindsScene& k) { return k.at("PTS1"); }, ""},
        {"last quad", [](const KindsScene& k) { return k.at("QUAD") + 31; }, kHash},
        {"spline's last point", [](const KindsScene& k) { return k.at("SP1A") + 23; }, kHash},
        {"spline's only point of its second array",
         [](const KindsScene& k) { return k.at("SP1B") + 4; }, kHash},
        {"texture's last byte", [](const KindsScene& k) { return k.at("TEXPAYLOAD") + 20; }, kHash},
        {"texture's first byte", [](const KindsScene& k) { return k.at("TEXPAYLOAD"); }, ""},
        {"audio's last byte", [](const KindsScene& k) { return k.at("AUDPAYLOAD") + 16; }, kHash},
        {"camera's path", [](const KindsScene& k) { return k.at("/camera") + 1; }, ""},
        {"light's path", [](const KindsScene& k) { return k.at("/light") + 1; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = s.bytes;
        // Flipping bit 0x40 changes exactly one bit of that byte, for example 'c' becomes '#' in
        // "/camera".
        bytes[c.place(s)] ^= 0x40;
        for (StreamKind kind : kBothKinds) {
            SCOPED_TRACE(nameOf(kind));
            const Reading r = readScene(kind, bytes);
            EXPECT_EQ(r.error, c.error);
            // Even a failed read must leave no null entries behind.
            expectNoEmptyEntries(*r.scene);
        }
    }
}

TEST(SceneKinds, ToggleByteTwoReadsAsSetAndKeepsTheHash) {
    const KindsScene& s = kindsScene();
    std::string bytes = s.bytes;
    // The first spline's toggle follows its third array: count 1 and one point.
    char& toggle = bytes[s.at("SP1C") + 12];
    ASSERT_EQ(toggle, 1);
    // Any nonzero byte reads as true, and it is written back as 1, which the byte-for-byte
    // comparison confirms.
    toggle = 2;
    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        const Reading r = readScene(kind, bytes);
        ASSERT_EQ(r.error, "");
        EXPECT_TRUE(entityAt<ms::Curve>(*r.scene, 3).splines[0]->toggle);
        EXPECT_EQ(serialized(*r.scene), s.bytes) << "written back as 1";
    }
}

// The counts and lengths of the new kinds, each found next to a marker.
const struct {
    const char* name;
    // Returns the offset of the count word. For array counts that is 4 bytes before the first
    // element's marker.
    std::size_t (*place)(const KindsScene&);
} kCounts[] = {
    {"texture bytes", [](const KindsScene& k) { return k.at("TEXPAYLOAD") - 4; }},
    {"audio bytes", [](const KindsScene& k) { return k.at("AUDPAYLOAD") - 4; }},
    {"points", [](const KindsScene& k) { return k.at("PTS1") - 4; }},
    {"rotations", [](const KindsScene& k) { return k.at("ROT1") - 4; }},
    {"vectors1", [](const KindsScene& k) { return k.at("VEC1") - 4; }},
    {"quads", [](const KindsScene& k) { return k.at("QUAD") - 4; }},
    {"vectors2", [](const KindsScene& k) { return k.at("VEC2") - 4; }},
    {"ids", [](const KindsScene& k) { return k.at("ID01") - 4; }},
    // The curve's path, its padding and its empty transform flag word come before the count.
    {"splines", [](const KindsScene& k) { return k.at("/curve") + 8 + 4; }},
    {"spline points1", [](const KindsScene& k) { return k.at("SP1A") - 4; }},
    {"spline points2", [](const KindsScene& k) { return k.at("SP1B") - 4; }},
    {"spline points3", [](const KindsScene& k) { return k.at("SP1C") - 4; }},
};

TEST(SceneKinds, CountsTheInputCannotHoldAreRefusedWithoutALargeAllocation) {
    const KindsScene& s = kindsScene();
    for (const auto& count : kCounts) {
        SCOPED_TRACE(count.name);
        // The largest signed value, its negative counterpart when read as signed, and -1 as
        // signed. Each must be refused as a short stream.
        for (std::uint32_t value : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(value);
            std::string bytes = s.bytes;
            bytes.replace(count.place(s), 4, word(value));
            for (StreamKind kind : kBothKinds) {
                SCOPED_TRACE(nameOf(kind));
                // A fresh watch for each read, so largestRequest covers only that read. It is
                // empty when nothing was allocated.
                const AllocationWatch watch;
                const Reading r = readScene(kind, bytes);
                EXPECT_EQ(r.error, kEnded);
                if (const auto largest = watch.largestRequest()) {
                    // No single request may reach 1 MiB (1 << 20 bytes), whatever the count
                    // claims.
                    EXPECT_LT(*largest, std::size_t{1} << 20);
                }
                expectNoEmptyEntries(*r.scene);
            }
        }
    }
}

TEST(SceneKinds, SplineCountIsCheckedAgainstTheBytesLeft) {
    const KindsScene& s = kindsScene();
    // More splines than 16 bytes each could hold: a memory stream refuses right after the count.
    std::string bytes = s.bytes;
    // Entry 8 is the spline count of the curve.
    const std::size_t place = kCounts[8].place(s);
    // Confirms the located word really is the count 2 before it is replaced.
    ASSERT_EQ(bytes.substr(place, 4), word(2));
    // The count word and everything after it, divided by 16, plus one. For 400 remaining bytes
    // that is 26 splines, needing 416 bytes, which cannot fit.
    bytes.replace(place, 4, word(static_cast<std::uint32_t>((bytes.size() - place) / 16 + 1)));
    const Reading r = readScene(StreamKind::Memory, bytes);
    EXPECT_EQ(r.error, kEnded);
    // The memory stream stops right after the 4-byte count, without reading any spline.
    EXPECT_EQ(static_cast<std::size_t>(r.in->tellg()), place + 4);
    EXPECT_EQ(r.scene->entities.size(), 3u) << "the curve is not kept";
}

TEST(SceneKinds, EveryTruncationIsAnErrorWithoutALargeAllocationAndLeavesNoEmptyEntry) {
    const KindsScene& s = kindsScene();
    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        // The cut stops at size-1, so every read is short, starting with the empty input at cut 0.
        for (std::size_t cut = 0; cut < s.bytes.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const AllocationWatch watch;
            const Reading r = readScene(kind, s.bytes.substr(0, cut));
            EXPECT_NE(r.error, "");
            if (const auto largest = watch.largestRequest()) {
                EXPECT_LT(*largest, std::size_t{1} << 20);
            }
            expectNoEmptyEntries(*r.scene);
        }
    }
}

}  // namespace
