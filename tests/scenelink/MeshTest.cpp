// Meshes: a round-trip table with one row per feature (read from both stream kinds, written
// again, checked inside a scene), the golden layout of the mesh part, and the delta operations,
// flags, hash and checksum on the cases that decide them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "WireTestSupport.h"
#include "ms/Mesh.h"
#include "ms/Scene.h"
#include "ms/Serialization.h"
#include "mu/MemoryStream.h"

namespace {

using namespace scenelink_testing;
using ms::Mesh;
using mu::float2;
using mu::float3;
using mu::float4;

// n distinct elements starting from base.
template <class T>
mu::CopyOnWriteArray<T> ramp(std::size_t n, float base) {
    mu::CopyOnWriteArray<T> array;
    array.resize(n);
    // Treats the elements as one run of floats, so T must consist only of floats. For float3 with
    // n = 3 the loop writes nine floats, base, base + 0.25, ..., base + 2.0, which is the sequence
    // the layout test rebuilds value by value.
    float* f = reinterpret_cast<float*>(array.data());
    for (std::size_t i = 0; i < n * sizeof(T) / sizeof(float); ++i)
        f[i] = base + 0.25f * static_cast<float>(i);
    return array;
}

mu::CopyOnWriteArray<std::int32_t> ints(std::initializer_list<std::int32_t> values) {
    return arrayOf(values);
}

std::string serialized(const ms::Entity& entity) {
    // Gives the entity's complete serialize output, mesh type code first, so tests can compare
    // whole byte strings.
    return written([&](std::ostream& os) { entity.serialize(os); });
}

template <class T>
std::string bytesOf(const T& value) {
    // Gives a single value exactly as ms::write emits it, used to splice matrices, floats and flag
    // words into expected byte strings.
    return written([&](std::ostream& os) { ms::write(os, value); });
}

std::shared_ptr<Mesh> asMesh(const std::shared_ptr<ms::Entity>& entity) {
    // A null result means the stream produced some other entity type; EXPECT_NE records that
    // without stopping, so the round-trip test adds its own ASSERT before it dereferences the
    // result.
    auto mesh = std::dynamic_pointer_cast<Mesh>(entity);
    EXPECT_NE(mesh, nullptr);
    return mesh;
}

// Four points of a unit quad as two triangles.
void quad(Mesh& m) {
    // The counts give corners per face and sum to the six indices, with one material id per face;
    // many tests and rows build on this base.
    m.points = arrayOf<float3>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    m.indices = ints({0, 1, 2, 0, 2, 3});
    m.counts = ints({3, 3});
    m.material_ids = ints({0, 1});
}

std::shared_ptr<ms::BoneData> bone(const char* path, float weight) {
    auto b = ms::BoneData::create();
    b->path = path;
    // Element 12 of the bind pose takes the weight, so two bones built with different weights
    // differ in their matrix as well as in their weights.
    b->bindpose.m[12] = weight;
    b->weights = arrayOf<float>({weight, 0, 1 - weight, 0.5f});
    return b;
}

std::shared_ptr<ms::BlendShapeData> blendShape(const char* name, int frames) {
    auto shape = ms::BlendShapeData::create();
    shape->name = name;
    shape->weight = 0.5f;
    for (int i = 0; i < frames; ++i) {
        auto frame = ms::BlendShapeFrameData::create();
        // Frame weights run 100, 200 and so on, and points start from a different base in each
        // frame. Normals have six elements against four points, so frames mix per-point and
        // per-corner lengths.
        frame->weight = 100.0f * static_cast<float>(i + 1);
        frame->points = ramp<float3>(4, 1.0f + static_cast<float>(i));
        frame->normals = ramp<float3>(6, 2.0f);
        frame->tangents = ramp<float3>(4, 3.0f);
        shape->frames.push_back(frame);
    }
    return shape;
}

// Every field a receiver reads, compared field by field.
void expectSameMesh(const Mesh& want, const Mesh& got) {
    // Arrays are compared with ==, records field by field, and submeshes and bounds byte for byte
    // with memcmp, so padding bytes and NaN payloads in those must match too.
    EXPECT_EQ(got.path, want.path);
    EXPECT_EQ(got.meshDataFlags, want.meshDataFlags);
    EXPECT_TRUE(got.refine_settings == want.refine_settings) << "refine settings";
    EXPECT_TRUE(got.points == want.points) << "points";
    EXPECT_TRUE(got.normals == want.normals) << "normals";
    EXPECT_TRUE(got.tangents == want.tangents) << "tangents";
    EXPECT_TRUE(got.colors == want.colors) << "colors";
    EXPECT_TRUE(got.velocities == want.velocities) << "velocities";
    EXPECT_TRUE(got.counts == want.counts) << "counts";
    EXPECT_TRUE(got.indices == want.indices) << "indices";
    EXPECT_TRUE(got.material_ids == want.material_ids) << "material ids";
    for (int i = 0; i < Mesh::kUVSetCount; ++i)
        EXPECT_TRUE(got.m_uv[i] == want.m_uv[i]) << "UV set " << i;
    EXPECT_EQ(got.root_bone, want.root_bone);
    // ASSERT leaves this helper before indexing when the record counts differ, so a missing bone
    // fails once instead of reading past the end.
    ASSERT_EQ(got.bones.size(), want.bones.size());
    for (std::size_t i = 0; i < want.bones.size(); ++i) {
        EXPECT_EQ(got.bones[i]->path, want.bones[i]->path);
        EXPECT_EQ(got.bones[i]->bindpose, want.bones[i]->bindpose);
        EXPECT_TRUE(got.bones[i]->weights == want.bones[i]->weights) << "weights of bone " << i;
    }
    ASSERT_EQ(got.blendshapes.size(), want.blendshapes.size());
    for (std::size_t i = 0; i < want.blendshapes.size(); ++i) {
        const auto& g = *got.blendshapes[i];
        const auto& w = *want.blendshapes[i];
        EXPECT_EQ(g.name, w.name);
        EXPECT_EQ(g.weight, w.weight);
        ASSERT_EQ(g.frames.size(), w.frames.size());
        for (std::size_t k = 0; k < w.frames.size(); ++k) {
            EXPECT_EQ(g.frames[k]->weight, w.frames[k]->weight);
            EXPECT_TRUE(g.frames[k]->points == w.frames[k]->points);
            EXPECT_TRUE(g.frames[k]->normals == w.frames[k]->normals);
            EXPECT_TRUE(g.frames[k]->tangents == w.frames[k]->tangents);
        }
    }
    ASSERT_EQ(got.submeshes.size(), want.submeshes.size());
    if (!want.submeshes.empty()) {
        // memcmp is reached only when there is at least one submesh, so it is never handed the
        // data pointer of an empty array.
        EXPECT_EQ(std::memcmp(got.submeshes.cdata(), want.submeshes.cdata(),
                              want.submeshes.size() * sizeof(ms::Submesh)),
                  0);
    }
    EXPECT_EQ(std::memcmp(&got.bounds, &want.bounds, sizeof want.bounds), 0) << "bounds";
}

// Refine settings with every field away from its default, announcing only `flags`.
ms::RefineSettings settingsAnnouncing(std::uint32_t flags) {
    ms::RefineSettings s;
    // Only flags changes between calls; the fixed values let settingsKept say exactly which of
    // them survive the trip.
    s.flags = flags;
    s.split_limit = 65000;
    s.max_bone_influence = 4;
    s.scale_value = 0.01f;
    s.smoothing_angle = 30.0f;
    s.aux_angle = 45.0f;
    s.transform1.m[12] = 1;
    s.transform2.m[13] = 2;
    s.mirror_space.m[0] = -1;
    return s;
}

// What a reader that starts from defaults keeps of settingsAnnouncing(flags).
ms::RefineSettings settingsKept(std::uint32_t flags) {
    const ms::RefineSettings sent = settingsAnnouncing(flags);
    // Starts from a default record, copies max_bone_influence and scale_value unconditionally,
    // then copies each optional field only when its guarding bit is set. For flags 0x400 the
    // result has the sent smoothing_angle, while split_limit, both transforms, mirror_space and
    // aux_angle stay at their defaults.
    ms::RefineSettings kept;
    kept.flags = flags;
    kept.max_bone_influence = sent.max_bone_influence;
    kept.scale_value = sent.scale_value;
    if (flags & 0x2)
        kept.split_limit = sent.split_limit;
    if (flags & 0x400)
        kept.smoothing_angle = sent.smoothing_angle;
    if (flags & 0x4)
        kept.transform1 = sent.transform1;
    if (flags & 0x8)
        kept.transform2 = sent.transform2;
    if (flags & 0x80000)
        kept.mirror_space = sent.mirror_space;
    // Either bit, 0x800000 or 0x1000000, brings aux_angle, which is why roundTripRows tests each
    // of them on its own.
    if (flags & 0x1800000)
        kept.aux_angle = sent.aux_angle;
    return kept;
}

// Two lambdas have do-nothing defaults, so most rows give only name and build.
struct RoundTripRow {
    const char* name;
    // Fills the mesh; updateDataFlags runs after it.
    std::function<void(Mesh&)> build;
    // Edits the flags afterwards, when the row sends something updateDataFlags would not.
    std::function<void(Mesh&)> editFlags = [](Mesh&) {};
    // Turns a copy of the sent mesh into what a receiver keeps, when that differs.
    std::function<void(Mesh&)> kept = [](Mesh&) {};
};

std::vector<RoundTripRow> roundTripRows() {
    std::vector<RoundTripRow> rows = {
        {.name = "empty mesh: every optional part absent", .build = [](Mesh&) {}},
        {.name = "points only", .build = [](Mesh& m) { m.points = ramp<float3>(5, 1); }},
        {.name = "triangle list: indices without counts",
         .build =
             [](Mesh& m) {
                 m.points = ramp<float3>(3, 1);
                 m.indices = ints({0, 1, 2});
             }},
        {.name = "polygons: counts, indices and material ids", .build = quad},
        {.name = "per-point attributes",
         .build =
             [](Mesh& m) {
                 quad(m);
                 m.normals = ramp<float3>(4, 2);
                 m.tangents = ramp<float4>(4, 3);
                 m.colors = ramp<float4>(4, 4);
                 m.velocities = ramp<float3>(4, 5);
                 m.m_uv[0] = ramp<float2>(4, 6);
             }},
        {.name = "per-corner attributes",
         .build =
             [](Mesh& m) {
                 quad(m);
                 m.normals = ramp<float3>(6, 2);
                 m.tangents = ramp<float4>(6, 3);
                 m.colors = ramp<float4>(6, 4);
                 m.m_uv[0] = ramp<float2>(6, 6);
             }},
        {.name = "eight UV sets, per point and per corner",
         .build =
             [](Mesh& m) {
                 quad(m);
                 for (int i = 0; i < Mesh::kUVSetCount; ++i)
                     m.m_uv[i] = ramp<float2>(i % 2 == 0 ? 4 : 6, 10.0f * static_cast<float>(i));
             }},
        {.name = "UV sets 1 and 7 only",
         .build =
             [](Mesh& m) {
                 quad(m);
                 m.m_uv[1] = ramp<float2>(4, 1);
                 m.m_uv[7] = ramp<float2>(6, 7);
             }},
        {.name = "scale_value alone announces the settings record",
         .build = [](Mesh& m) { m.refine_settings.scale_value = 2.0f; }},
        {.name = "root bone and bones, one with an empty path",
         .build =
             [](Mesh& m) {
                 quad(m);
                 m.root_bone = "/root";
                 // The first bone has an empty path, and the kept lambda removes only it. Readers
                 // drop such a bone and keep the others in order, since expectSameMesh compares
                 // bones by index.
                 m.bones = {bone("", 0.25f), bone("/root/b", 0.75f), bone("/root/c", 0.5f)};
             },
         .kept = [](Mesh& m) { m.bones.erase(m.bones.begin()); }},
        {.name = "blend shapes, the settings record again after them",
         .build =
             [](Mesh& m) {
                 quad(m);
                 // Only bit 0x400 is announced, so the receiver keeps smoothing_angle and none of
                 // the other optional settings fields.
                 m.refine_settings = settingsAnnouncing(0x400);
                 m.blendshapes = {blendShape("smile", 2), blendShape("blink", 0)};
             },
         .kept = [](Mesh& m) { m.refine_settings = settingsKept(0x400); }},
        {.name = "first blend shape without frames: shapes not written, second record still is",
         .build =
             [](Mesh& m) {
                 quad(m);
                 m.refine_settings = settingsAnnouncing(0x2);
                 // The first shape has no frames, so nothing of the shape list is kept, not even
                 // the second shape with its frame. The settings limited to bit 0x2 still arrive.
                 m.blendshapes = {blendShape("empty", 0), blendShape("frown", 1)};
             },
         .kept =
             [](Mesh& m) {
                 m.refine_settings = settingsKept(0x2);
                 m.blendshapes.clear();
             }},
        {.name = "submeshes and bounds",
         .build =
             [](Mesh& m) {
                 quad(m);
                 m.submeshes =
                     arrayOf<ms::Submesh>({{.index_count = 3, .index_offset = 0, .material_id = 0},
                                           {.index_count = 3,
                                            .index_offset = 3,
                                            .topology = ms::Topology::Lines,
                                            .material_id = 1}});
                 // Bounds are computed from the quad's points, so the memcmp of bounds in
                 // expectSameMesh compares non-default values.
                 m.updateBounds();
             }},
        {.name = "packed material ids are carried",
         .build = quad,
         .editFlags = [](Mesh& m) { m.meshDataFlags |= Mesh::PackedMaterialIds; }},
        {.name = "an array whose bit is clear is neither written nor kept",
         .build =
             [](Mesh& m) {
                 quad(m);
                 m.normals = ramp<float3>(4, 2);
             },
         .editFlags = [](Mesh& m) { m.meshDataFlags &= ~Mesh::HasNormals; },
         .kept = [](Mesh& m) { m.normals = {}; }},
        {.name = "unchanged: only the flag word of the mesh part",
         .build =
             [](Mesh& m) {
                 quad(m);
                 m.bones = {bone("/b", 0.5f)};
                 m.blendshapes = {blendShape("s", 1)};
             },
         .editFlags = [](Mesh& m) { m.meshDataFlags |= Mesh::MeshUnchanged; },
         .kept =
             [](Mesh& m) {
                 // For an unchanged mesh the receiver holds only the transform part and the flag
                 // word. Copying the Transform base into a fresh Mesh and keeping the flags models
                 // exactly that, dropping every mesh array and record.
                 auto transformOnly = Mesh::create();
                 static_cast<ms::Transform&>(*transformOnly) = m;
                 transformOnly->meshDataFlags = m.meshDataFlags;
                 m = *transformOnly;
             }},
    };
    // Each optional field of the settings record on its own, the others away from their
    // defaults but not announced.
    for (std::uint32_t flag : {0x2u, 0x400u, 0x4u, 0x8u, 0x80000u, 0x800000u, 0x1000000u}) {
        // Seven rows, one per optional bit, each with all fields set but only that bit announced.
        rows.push_back({.name = "refine settings field",
                        .build = [flag](Mesh& m) { m.refine_settings = settingsAnnouncing(flag); },
                        .kept = [flag](Mesh& m) { m.refine_settings = settingsKept(flag); }});
    }
    return rows;
}

TEST(MeshRoundTrip, EveryFeatureReadsBackAsSentFromBothStreamKinds) {
    for (const RoundTripRow& row : roundTripRows()) {
        SCOPED_TRACE(row.name);
        auto sent = Mesh::create();
        sent->path = "/mesh";
        row.build(*sent);
        // editFlags must run after this call, because updateDataFlags rewrites most bits of the
        // word and would undo the row's edits.
        sent->updateDataFlags();
        row.editFlags(*sent);
        SCOPED_TRACE(sent->refine_settings.flags);
        const std::string bytes = serialized(*sent);

        // The expected mesh starts as a clone of the sent one, and kept trims it to what a
        // receiver is meant to hold.
        auto want = std::static_pointer_cast<Mesh>(sent->clone());
        row.kept(*want);
        // The hash of the sent mesh must equal the hash of the trimmed copy, so hash may depend
        // only on data a receiver reads back.
        EXPECT_EQ(sent->hash(), want->hash()) << "the hash covers what a receiver keeps";

        for (StreamKind kind : kBothKinds) {
            SCOPED_TRACE(nameOf(kind));
            auto in = openStream(kind, bytes);
            auto got = asMesh(ms::Entity::create(*in));
            ASSERT_NE(got, nullptr);
            // The stream position at the end shows the reader consumed exactly the written bytes.
            EXPECT_EQ(in->tellg(), static_cast<std::streamoff>(bytes.size()));
            expectSameMesh(*want, *got);
            // Writing the received mesh again must reproduce want's bytes exactly, which checks
            // that the reader restores flags as well as arrays.
            EXPECT_EQ(serialized(*got), serialized(*want)) << "written again byte for byte";
            EXPECT_EQ(got->hash(), want->hash());
        }

        auto scene = ms::Scene::create();
        // A plain Transform follows the mesh, so the scene reader has to stop exactly at the
        // mesh's end to read the next entity.
        scene->entities = {sent, ms::Transform::create()};
        const std::string sceneBytes = written([&](std::ostream& os) { scene->serialize(os); });
        for (StreamKind kind : kBothKinds) {
            SCOPED_TRACE(nameOf(kind));
            auto in = openStream(kind, sceneBytes);
            auto back = ms::Scene::create();
            EXPECT_NO_THROW(back->deserialize(*in)) << "the scene passes its hash check";
        }
    }
}

TEST(MeshRoundTrip, MemoryStreamLendsArraysThatDetachKeepsAlive) {
    auto sent = Mesh::create();
    quad(*sent);
    sent->bones = {bone("/b", 0.5f)};
    sent->blendshapes = {blendShape("s", 1)};
    sent->updateDataFlags();
    const std::string bytes = serialized(*sent);

    std::shared_ptr<Mesh> got;
    {
        // A MemoryStream lends arrays that point into bytes instead of owning copies; inBuffer
        // tests a data pointer against that buffer's range.
        mu::MemoryStream in(bytes.data(), bytes.size());
        got = asMesh(ms::Entity::create(in));
        const char* begin = bytes.data();
        const char* end = begin + bytes.size();
        const auto inBuffer = [&](const void* p) {
            return static_cast<const char*>(p) >= begin && static_cast<const char*>(p) < end;
        };
        EXPECT_TRUE(inBuffer(got->points.cdata()));
        EXPECT_TRUE(inBuffer(got->indices.cdata()));
        EXPECT_TRUE(inBuffer(got->bones[0]->weights.cdata()));
        EXPECT_TRUE(inBuffer(got->blendshapes[0]->frames[0]->normals.cdata()));
        // detach gives the mesh and its nested bone and frame records their own storage, so none
        // of them points into the buffer afterwards.
        got->detach();
        EXPECT_FALSE(inBuffer(got->points.cdata()));
        EXPECT_FALSE(inBuffer(got->bones[0]->weights.cdata()));
        EXPECT_FALSE(inBuffer(got->blendshapes[0]->frames[0]->tangents.cdata()));
    }
    auto plain = openStream(StreamKind::Plain, bytes);
    auto copied = asMesh(ms::Entity::create(*plain));
    EXPECT_EQ(copied->points.view(), nullptr) << "a plain stream gives own storage";
    // got was detached inside the block and must still equal a mesh read from a plain stream after
    // its MemoryStream is gone.
    expectSameMesh(*copied, *got);
}

TEST(MeshWire, MeshPartLayoutByteForByte) {
    auto m = Mesh::create();
    m->dataFlags = 0;
    // Besides 0x2, 0x400 and 0x800000, which carry split_limit, smoothing_angle and aux_angle, the
    // bits 0x4, 0x8 and 0x80000 carry transform1, transform2 and mirror_space. Those three are
    // left at their defaults, and the expected record holds three identity matrices for them.
    m->refine_settings.flags = 0x2 | 0x400 | 0x4 | 0x8 | 0x80000 | 0x800000;
    m->refine_settings.split_limit = 7;
    m->refine_settings.smoothing_angle = 2.0f;
    m->refine_settings.aux_angle = 3.0f;
    m->indices = ints({0, 1, 2});
    m->counts = ints({3});
    m->points = ramp<float3>(3, 0);
    m->root_bone = "/r";
    // Only UV set 2 is filled, so only one UV array closes the expected bytes.
    m->m_uv[2] = arrayOf<float2>({{0.5f, 0.25f}});
    m->updateDataFlags();
    ASSERT_EQ(m->meshDataFlags, 0x0400403Cu);  // settings, indices, counts, points, root, UV 2

    // Matrices are spliced in through ms::write, so the test does not restate their byte image.
    const std::string identity = bytesOf(mu::Matrix4x4::identity());
    const std::string settings = hex("0e 04 88 00  ff 00 00 00  00 00 80 3f  07 00 00 00"
                                     "  00 00 00 40") +
                                 identity + identity + identity + hex("00 00 40 40");
    std::string points = hex("03 00 00 00");
    // Rebuilds the nine point floats with the same formula ramp used, each written as ms::write
    // emits a float.
    for (int i = 0; i < 9; ++i)
        points += bytesOf(0.25f * static_cast<float>(i));
    // A change to the order or encoding of any field of the mesh part changes these bytes. They
    // are meant to change only together with a deliberate format change.
    const std::string expected =
        hex("04 00 00 00  ff ff ff ff  ff ff ff ff  00 00 00 00  00 00 00 00") +
        hex("3c 40 00 04") + settings + hex("03 00 00 00  00 00 00 00  01 00 00 00  02 00 00 00") +
        hex("01 00 00 00  03 00 00 00") + points + hex("02 00 00 00  2f 72 00 00") +
        hex("01 00 00 00  00 00 00 3f  00 00 80 3e");
    EXPECT_EQ(serialized(*m), expected);
}

TEST(MeshWire, BitZeroWritesOnlyTheFlagWordAfterTheTransform) {
    auto m = Mesh::create();
    m->path = "/m";
    m->position = {1, 2, 3};
    quad(*m);
    m->refine_settings.flags = 0x2;
    m->updateDataFlags();
    m->meshDataFlags |= Mesh::MeshUnchanged;

    // Slicing to Transform gives the bytes a transform alone would write. With the type code
    // swapped to the mesh's and the flag word appended, they must equal the mesh's output, so with
    // bit zero set not even the announced settings record is written.
    ms::Transform asTransform = *m;
    std::string expected = serialized(asTransform);
    expected[0] = 4;  // the mesh's type code
    expected += bytesOf(m->meshDataFlags);
    EXPECT_EQ(serialized(*m), expected);
    EXPECT_EQ(m->hash(), 0u) << "nothing of the mesh part is on the wire";
}

TEST(MeshWire, ReadingFailsOnTruncationWithTheStreamError) {
    auto m = Mesh::create();
    quad(*m);
    m->bones = {bone("/b", 0.5f)};
    m->updateDataFlags();
    const std::string bytes = serialized(*m);
    // The cuts drop one byte, twenty bytes, or everything past byte 30, so the stream ends at
    // different depths of the data. Each read must throw runtime_error with the shared message and
    // not return a partial mesh.
    for (std::size_t cut : {bytes.size() - 1, bytes.size() - 20, std::size_t{30}}) {
        for (StreamKind kind : kBothKinds) {
            auto in = openStream(kind, bytes.substr(0, cut));
            try {
                ms::Entity::create(*in);
                ADD_FAILURE() << "no error at " << cut;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), ms::kStreamEndedEarly);
            }
        }
    }
}

TEST(MeshFlags, UpdateDataFlagsFollowsTheContent) {
    auto m = Mesh::create();
    m->refine_settings.scale_value = 2.0f;
    m->updateDataFlags();
    EXPECT_EQ(m->meshDataFlags, Mesh::HasRefineSettings) << "scale_value 2.0 alone sets bit 2";

    m->meshDataFlags = 0xFFFFFFFF;
    m->refine_settings = {};
    m->bounds.center.x = std::numeric_limits<float>::quiet_NaN();
    m->updateDataFlags();
    EXPECT_EQ(m->meshDataFlags, 0x1u | 0x2u | 0x100u | 0x200u | 0xF00000u)
        << "bits 0, 1, 8, 9 and 20-23 stay; bit 13 clears without material ids; NaN bounds are 0";

    m->meshDataFlags = Mesh::PackedMaterialIds;
    // quad supplies material ids, so PackedMaterialIds (0x2000) is kept. The quad arrays, the
    // blend shape and the non-zero extent add the other expected bits.
    quad(*m);
    m->blendshapes = {blendShape("s", 1)};
    m->bounds.extents.z = 1;
    m->updateDataFlags();
    EXPECT_EQ(m->meshDataFlags,
              0x2000u | 0x8u | 0x10u | 0x20u | 0x1000u | 0x10000u | 0x20000u | 0x80000u);

    // This is the same frameless-first-shape case in which the round trip drops every shape.
    m->blendshapes = {blendShape("s", 0), blendShape("t", 1)};
    m->updateDataFlags();
    EXPECT_EQ(m->meshDataFlags & 0x30000u, 0x20000u) << "a frameless first shape: bit 17 only";
}

TEST(MeshDelta, DiffSetsBitsZeroAndOneByWhatDiffers) {
    // Each case edits a deep clone b of a and checks the two bits diff writes into a third mesh d.
    // A move of 0.00005 counts as equal and one of 0.001 does not, so points are compared with a
    // tolerance between the two. A moved point or a changed setting leaves the topology bit set.
    const struct {
        const char* name;
        std::function<void(Mesh&)> change;
        bool unchanged;
        bool topologyUnchanged;
    } cases[] = {
        {"identical", [](Mesh&) {}, true, true},
        {"one material id", [](Mesh& m) { m.material_ids[1] = 5; }, false, false},
        {"a point moved by 0.00005", [](Mesh& m) { m.points[2].y += 0.00005f; }, true, true},
        {"a point moved by 0.001", [](Mesh& m) { m.points[2].y += 0.001f; }, false, true},
        {"a UV moved by 0.001", [](Mesh& m) { m.m_uv[3][0].x += 0.001f; }, false, true},
        {"one refine setting", [](Mesh& m) { m.refine_settings.aux_angle = 16; }, false, true},
        {"one more index", [](Mesh& m) { m.indices.push_back(0); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = Mesh::create();
        quad(*a);
        // UV set 3 is filled so that the UV case compares a set other than set 0.
        a->m_uv[3] = ramp<float2>(4, 1);
        auto b = std::static_pointer_cast<Mesh>(a->clone(true));
        c.change(*b);
        auto d = Mesh::create();
        // diff returns true in every case here, identical meshes included, so only the two bits
        // tell the outcomes apart.
        ASSERT_TRUE(d->diff(*a, *b));
        EXPECT_EQ((d->meshDataFlags & Mesh::MeshUnchanged) != 0, c.unchanged);
        EXPECT_EQ((d->meshDataFlags & Mesh::TopologyUnchanged) != 0, c.topologyUnchanged);
    }
}

TEST(MeshDelta, StripAgainstAnIdenticalBaseWritesNoArray) {
    auto base = Mesh::create();
    base->path = "/m";
    quad(*base);
    base->normals = ramp<float3>(4, 1);
    base->m_uv[5] = ramp<float2>(6, 2);
    auto m = std::static_pointer_cast<Mesh>(base->clone(true));
    m->updateDataFlags();
    // strip empties every array equal to base's and sets bits 0 and 1 when nothing that differs is
    // left.
    ASSERT_TRUE(m->strip(*base));
    EXPECT_EQ(m->meshDataFlags & 0x3u, 0x3u);
    for (std::size_t size : {m->points.size(), m->normals.size(), m->indices.size(),
                             m->counts.size(), m->material_ids.size(), m->m_uv[5].size()})
        EXPECT_EQ(size, 0u);
    EXPECT_GE(m->points.capacity(), 4u) << "storage stays";

    // With both bits set the mesh writes as in the bit-zero test: the transform bytes with type
    // code 4, then the flag word.
    ms::Transform asTransform = *m;
    std::string expected = serialized(asTransform);
    expected[0] = 4;
    EXPECT_EQ(serialized(*m), expected + bytesOf(m->meshDataFlags));

    // With a single changed point, points stay because they differ, while topology arrays equal to
    // base's are still emptied, and only 0x2 is set.
    auto other = std::static_pointer_cast<Mesh>(base->clone(true));
    other->points[0].x = 9;
    ASSERT_TRUE(other->strip(*base));
    EXPECT_EQ(other->meshDataFlags & 0x3u, 0x2u);
    EXPECT_EQ(other->points.size(), 4u) << "what differs is kept";
    EXPECT_EQ(other->indices.size(), 0u);
}

TEST(MeshDelta, MergeIntoAnUnchangedMeshViewsTheBaseUntilAWriteCopies) {
    auto base = Mesh::create();
    quad(*base);
    base->normals = ramp<float3>(4, 1);
    base->m_uv[0] = ramp<float2>(4, 2);
    base->root_bone = "/root";
    base->bones = {bone("/root/a", 0.5f)};
    base->refine_settings.flags = 0x400;
    base->updateBounds();

    auto m = Mesh::create();
    // Both bits say this mesh matches base, so merge fills it from base by viewing base's arrays
    // and sharing its bone records rather than copying them.
    m->meshDataFlags = Mesh::MeshUnchanged | Mesh::TopologyUnchanged;
    ASSERT_TRUE(m->merge(*base));
    EXPECT_EQ(m->points.cdata(), base->points.cdata());
    EXPECT_EQ(m->normals.cdata(), base->normals.cdata());
    EXPECT_EQ(m->indices.cdata(), base->indices.cdata());
    EXPECT_EQ(m->m_uv[0].cdata(), base->m_uv[0].cdata());
    EXPECT_EQ(m->bones[0], base->bones[0]) << "records are shared";
    EXPECT_EQ(m->root_bone, "/root");
    EXPECT_TRUE(m->refine_settings == base->refine_settings);
    EXPECT_EQ(std::memcmp(&m->bounds, &base->bounds, sizeof m->bounds), 0);

    // Writing through a viewed array copies it first, so base keeps its value and m's other points
    // still match base's.
    m->points[1].z = 7;
    EXPECT_NE(m->points.cdata(), base->points.cdata()) << "the write copied first";
    EXPECT_EQ(base->points[1].z, 0.0f);
    EXPECT_EQ(m->points[0].x, 0.0f);

    // partial has no flag bits and owns its points. merge keeps those, views base only for the
    // arrays partial lacks, and takes no bones.
    auto partial = Mesh::create();
    partial->points = ramp<float3>(4, 5);
    ASSERT_TRUE(partial->merge(*base));
    EXPECT_NE(partial->points.cdata(), base->points.cdata()) << "own arrays stay";
    EXPECT_EQ(partial->normals.cdata(), base->normals.cdata()) << "empty arrays view the base";
    EXPECT_TRUE(partial->bones.empty());
}

TEST(MeshDelta, LerpMixesEveryAttributeAndRefusesDifferingCounts) {
    auto a = Mesh::create();
    quad(*a);
    a->normals = arrayOf<float3>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    a->m_uv[4] = ramp<float2>(6, 0);
    // b differs from a only in point z, 2 instead of 0, and in the x of set 4's UVs, raised by 1.
    // All counts are equal.
    auto b = std::static_pointer_cast<Mesh>(a->clone(true));
    for (auto& p : b->points)
        p.z = 2;
    for (auto& uv : b->m_uv[4])
        uv.x += 1;

    auto m = Mesh::create();
    // At t = 0.25 point z becomes 0 + 0.25 * 2 = 0.5, and the first UV of set 4, whose x is 0 from
    // ramp base 0, gets x = 0.25.
    ASSERT_TRUE(m->lerp(*a, *b, 0.25f));
    EXPECT_EQ(m->points[2].z, 0.5f);
    EXPECT_EQ(m->m_uv[4][0].x, 0.25f);
    EXPECT_EQ(m->normals.size(), 4u);
    EXPECT_EQ(m->bounds.center.z, 0.5f) << "bounds follow the mixed points";
    // With t = 1 every point takes b's z of 2, even though a is read and written in the same call.
    ASSERT_TRUE(a->lerp(*a, *b, 1.0f)) << "the result may be one of the inputs";
    EXPECT_EQ(a->points[3].z, 2.0f);

    const struct {
        const char* name;
        std::function<void(Mesh&)> change;
    } refused[] = {
        {"index counts differ, point counts agree", [](Mesh& x) { x.indices.resize(3); }},
        {"b's normals are shorter", [](Mesh& x) { x.normals.resize(2); }},
        {"b lacks a UV set", [](Mesh& x) { x.m_uv[4] = {}; }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto shorter = std::static_pointer_cast<Mesh>(b->clone(true));
        c.change(*shorter);
        auto out = Mesh::create();
        // The single preset point shows whether a refused lerp wrote anything before it returned
        // false.
        out->points = ramp<float3>(1, 9);
        EXPECT_FALSE(out->lerp(*a, *shorter, 0.5f));
        EXPECT_EQ(out->points.size(), 1u) << "the mesh part is unchanged";
        EXPECT_EQ(out->points[0].x, 9.0f);
    }
    // Inputs that are not meshes make lerp throw std::bad_cast instead of returning false.
    EXPECT_THROW(m->lerp(*ms::Transform::create(), *ms::Transform::create(), 0.5f), std::bad_cast);
}

TEST(MeshSummaries, HashTakesTheLastEightBytesOfEachArrayOnTheWire) {
    auto m = Mesh::create();
    // Each array here is under eight bytes, one int or one float, so none of them contributes and
    // the hash is zero.
    m->indices = ints({1});
    m->counts = ints({3});
    m->material_ids = ints({2});
    m->bones = {bone("/b", 0.5f)};
    m->bones[0]->weights = arrayOf<float>({1});
    m->updateDataFlags();
    EXPECT_EQ(m->hash(), 0u) << "every array is shorter than 8 bytes";

    // indices {1, 2, 3} end with the ints 2 and 3, which read as 2 + (3 << 32). All-zero points
    // add nothing. The copy below makes the last eight bytes of the weights read as 1. Counts and
    // material ids still add nothing, so the total is the expected sum.
    m->indices = ints({1, 2, 3});
    m->points = arrayOf<float3>({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    m->points[2] = {0, 0, 0};
    m->bones[0]->weights = arrayOf<float>({0, 0, 0});
    std::memcpy(&m->bones[0]->weights[1], "\x01\0\0\0\0\0\0\0", 8);
    m->updateDataFlags();
    EXPECT_EQ(m->hash(), 2u + (3ull << 32) + 1u);

    m->bones.push_back(bone("", 0.5f));
    EXPECT_EQ(m->hash(), 2u + (3ull << 32) + 1u) << "a bone without a path is dropped by readers";
    // Clearing the indices bit removes the 2 + (3 << 32) term, leaving the 1 from the weights.
    m->meshDataFlags &= ~Mesh::HasIndices;
    EXPECT_EQ(m->hash(), 1u) << "an array whose bit is clear is not written";
}

TEST(MeshSummaries, ChecksumCoversGeometryAndAnnouncedSettingsOnly) {
    auto m = Mesh::create();
    quad(*m);
    m->bones = {bone("/b", 0.5f)};
    m->blendshapes = {blendShape("s", 1)};
    // before is taken without updateDataFlags; each case compares its edited copy's checksum with
    // it.
    const std::uint64_t before = m->checksumGeometry();

    const struct {
        const char* name;
        std::function<void(Mesh&)> change;
        bool counts;
    } cases[] = {
        {"a point", [](Mesh& x) { x.points[0].x = 3; }, true},
        {"a bone weight", [](Mesh& x) { x.bones[0]->weights[0] = 3; }, true},
        {"a frame offset", [](Mesh& x) { x.blendshapes[0]->frames[0]->points[0].y = 3; }, true},
        {"the root bone", [](Mesh& x) { x.root_bone = "/root"; }, true},
        {"an announced split limit",
         [](Mesh& x) {
             x.refine_settings.flags = 0x2;
             x.refine_settings.split_limit = 2;
         },
         true},
        {"a split limit not announced", [](Mesh& x) { x.refine_settings.split_limit = 2; }, false},
        {"mirror space not announced", [](Mesh& x) { x.refine_settings.mirror_space.m[1] = 2; },
         false},
        {"the flag word", [](Mesh& x) { x.meshDataFlags = 0xFF; }, false},
        {"bounds", [](Mesh& x) { x.bounds.center.x = 4; }, false},
        {"submeshes", [](Mesh& x) { x.submeshes.resize(2); }, false},
    };
    // A case counts when the checksum moves. Points, bone weights, frame offsets, the root bone
    // and settings whose bit is set do; unannounced settings, the flag word, bounds and submeshes
    // do not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto copy = std::static_pointer_cast<Mesh>(m->clone(true));
        // Gives the copy its own bone and shape records, equal to m's, so the edits in the cases
        // cannot reach the records m uses for before.
        copy->bones = {bone("/b", 0.5f)};
        copy->blendshapes = {blendShape("s", 1)};
        c.change(*copy);
        EXPECT_EQ(copy->checksumGeometry() != before, c.counts);
    }
}

TEST(MeshLifecycle, CloneViewsAndSharesUntilDetached) {
    auto m = Mesh::create();
    quad(*m);
    m->bones = {bone("/b", 0.5f)};
    m->bone_weight_total = 3;
    // clone() without true views m's arrays, shares its bone records, and copies plain fields such
    // as bone_weight_total.
    const auto view = std::static_pointer_cast<Mesh>(m->clone());
    EXPECT_EQ(view->points.cdata(), m->points.cdata());
    EXPECT_EQ(view->bones[0], m->bones[0]);
    EXPECT_EQ(view->bone_weight_total, 3);
    // clone(true) gives the copy its own storage with equal content.
    const auto own = std::static_pointer_cast<Mesh>(m->clone(true));
    EXPECT_NE(own->points.cdata(), m->points.cdata());
    expectSameMesh(*m, *own);
}

TEST(MeshLifecycle, RecordsReadFromAMemoryStreamLetGoOfItsBufferInThePool) {
    std::string bytes;
    {
        auto sent = Mesh::create();
        sent->bones = {bone("/b", 0.5f)};
        // One submesh and one bone give the read mesh two arrays that view the MemoryStream
        // buffer.
        sent->submeshes.resize(1);
        sent->updateDataFlags();
        bytes = serialized(*sent);
    }
    {
        mu::MemoryStream in(bytes.data(), bytes.size());
        auto read = asMesh(ms::Entity::create(in));
        ASSERT_NE(read->submeshes.view(), nullptr);
        ASSERT_NE(read->bones[0]->weights.view(), nullptr);
    }
    // The buffer is freed, and the fresh records created below are checked to hold no view, so
    // records handed back by create do not keep the freed buffer.
    bytes.clear();
    bytes.shrink_to_fit();
    EXPECT_EQ(ms::BoneData::create()->weights.view(), nullptr);
    EXPECT_EQ(Mesh::create()->submeshes.view(), nullptr);
}

TEST(MeshLifecycle, PooledRecordsComeBackWithTheirDefaults) {
    {
        auto m = Mesh::create();
        quad(*m);
        // Every part is set away from its default before m goes out of scope, so a record handed
        // back by create would show any field left unreset.
        m->meshDataFlags = 0xFF;
        m->refine_settings.flags = 4;
        m->bones = {bone("/b", 0.5f)};
        m->blendshapes = {blendShape("s", 2)};
        m->submeshes.resize(1);
        m->bounds.center.x = 1;
    }
    auto m = Mesh::create();
    EXPECT_EQ(m->meshDataFlags, 0u);
    EXPECT_TRUE(m->refine_settings == ms::RefineSettings());
    EXPECT_TRUE(m->points.empty() && m->indices.empty() && m->submeshes.empty());
    EXPECT_TRUE(m->bones.empty() && m->blendshapes.empty());
    EXPECT_EQ(m->bounds.center.x, 0.0f);

    auto b = ms::BoneData::create();
    EXPECT_TRUE(b->path.empty());
    EXPECT_EQ(b->bindpose, mu::Matrix4x4::identity());
    EXPECT_TRUE(b->weights.empty());
    auto s = ms::BlendShapeData::create();
    EXPECT_TRUE(s->name.empty() && s->frames.empty());
    EXPECT_EQ(s->weight, 0.0f);
    auto f = ms::BlendShapeFrameData::create();
    EXPECT_EQ(f->weight, 0.0f);
    EXPECT_TRUE(f->points.empty() && f->normals.empty() && f->tangents.empty());
}

}  // namespace
