// The native session end to end against the renderer stand-in: what the adapter is handed must
// arrive in the renderer as it was, and a renderer that misbehaves must never hang or crash us.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>

#include "material/MaterialLibrary.h"
#include "ms/EntityConverter.h"
#include "orvel/platform/SharedMemory.h"
#include "orvel/platform/Utf.h"
#include "orvel/testing/LinkFixture.h"
#include "session/MaxAdapter.h"
#include "session/OrvelSync.h"

using namespace orvel::connector;
using orvel::peers::AcknowledgementFault;
using orvel::peers::ReceivedScene;

namespace {

constexpr CoordOrder ZXY = 4;

// A rotation of 90 degrees about z with a translation: orthogonal, unit axes, so never baked.
constexpr float Turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
constexpr float Moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -5, 0, 2, 1};

// The inode of the session's scene block in /dev/shm; nullopt when there is none.
std::optional<ino_t> sceneBlockInode() {
    const std::string path = "/dev/shm" + orvel::platform::sharedMemoryPath(SceneBlockName);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info.st_ino;
}

std::vector<float> reordered(const std::vector<float>& xyz) {
    std::vector<float> out;
    for (std::size_t i = 0; i + 2 < xyz.size(); i += 3) {
        out.insert(out.end(), {xyz[i + 2], xyz[i], xyz[i + 1]});
    }
    return out;
}

struct Triangles {
    std::vector<float> positions, normals, uvs;
    std::uint32_t count() const { return static_cast<std::uint32_t>(positions.size() / 9); }
};

Triangles makeTriangles(std::uint32_t n, float seed) {
    Triangles t;
    for (std::uint32_t i = 0; i < 9 * n; ++i)
        t.positions.push_back(seed + 0.5f * i);
    for (std::uint32_t i = 0; i < 3 * n; ++i)
        t.normals.insert(t.normals.end(), {0, 0, 1});
    for (std::uint32_t i = 0; i < 6 * n; ++i)
        t.uvs.push_back(0.125f * i);
    return t;
}

class OrvelSyncTest : public orvel::testing::LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        sync_.setSceneName(u"Scene A", 0);
    }

    void add(const std::u16string& object, const float matrix[16],
             const std::vector<std::pair<std::u16string, Triangles>>& parts) {
        adapter_.beginMesh(object, matrix, object, false);
        for (const auto& [material, t] : parts) {
            adapter_.addTriangles(material, t.count(), t.positions.data(), t.normals.data(),
                                  t.uvs.data(), ZXY);
        }
        adapter_.commitMeshes();
    }

    // Sync request with the given command, one send, disconnect; the scene as received.
    ReceivedScene send(SocketCommand command, bool sendAllMaterials = false) {
        const auto status = sync_.requestSync(LauncherState::instance().port, command);
        EXPECT_EQ(status, RendererStatus::OK);
        sync_.syncScene(sendAllMaterials);
        SocketClient::instance().close();
        sync_.linked = false;
        EXPECT_TRUE(renderer_->waitForMessages(++messages_, std::chrono::seconds(10)));
        const auto message = renderer_->messages().back();
        EXPECT_TRUE(message.scene.has_value());
        return message.scene.value_or(ReceivedScene{});
    }

    std::string lastProblem() const { return renderer_->messages().back().problem; }

    OrvelSync sync_;
    MaxAdapter adapter_{sync_};
    std::size_t messages_ = 0;
};

TEST_F(OrvelSyncTest, FullSendWithPathsArrivesAsHandedIn) {
    startRenderer();
    sync_.addMaterial(u"Red", u"<Material><Name>Red</Name></Material>");
    sync_.addMaterial(u"Blue/Glass", u"<Material><Name>Blue</Name></Material>");
    sync_.addMaterial(u"Unused", u"<Material><Name>Unused</Name></Material>");
    const Triangles red = makeTriangles(2, 1.0f), blue = makeTriangles(1, 100.0f),
                    tri = makeTriangles(1, -7.0f);
    add(u"Box_1", Turned, {{u"Red", red}, {u"Blue@Glass", blue}});
    add(u"Tri", Moved, {{u"Red", tri}});
    adapter_.addInstance(u"Box_1", u"Box copy", Moved, u"Box copy", false);

    const ReceivedScene scene = send(SocketCommand::REQUEST_SYNC_WITH_PATHS, true);
    EXPECT_EQ(lastProblem(), "");
    ASSERT_TRUE(scene.complete);
    EXPECT_EQ(scene.version, 11);

    ASSERT_EQ(scene.materials.size(), 3u);
    EXPECT_EQ(scene.materials[1].name, u"Blue@Glass");
    EXPECT_EQ(scene.materials[1].xml, u"<Material><Name>Blue</Name></Material>");

    // Five objects' instances and one carrier per material.
    ASSERT_EQ(scene.instances.size(), 8u);
    EXPECT_EQ(scene.instances[0].mesh, u"Box@1_Red");
    EXPECT_EQ(scene.instances[0].material, u"Red");
    EXPECT_EQ(scene.instances[0].matrix[12], 10.0f);
    EXPECT_EQ(scene.instances[3].mesh, u"Box@1_Red");  // the copy shares the mesh
    EXPECT_EQ(scene.instances[3].matrix[12], -5.0f);
    std::size_t carriers = 0;
    for (const auto& instance : scene.instances)
        carriers += instance.mesh == CarrierMeshName;
    EXPECT_EQ(carriers, 3u);

    ASSERT_EQ(scene.meshes.size(), 4u);
    const auto* boxRed = scene.mesh(u"Box@1_Red");
    ASSERT_NE(boxRed, nullptr);
    EXPECT_EQ(boxRed->positions, reordered(red.positions));
    EXPECT_EQ(boxRed->normals, reordered(red.normals));
    EXPECT_EQ(boxRed->uvs, red.uvs);
    EXPECT_EQ(boxRed->indices, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
    ASSERT_NE(scene.mesh(u"Tri_Red"), nullptr);
    EXPECT_EQ(scene.mesh(u"Tri_Red")->positions, reordered(tri.positions));
    ASSERT_NE(scene.mesh(CarrierMeshName), nullptr);

    // Material and instance phases, five per mesh, the path block, the final one.
    EXPECT_EQ(scene.acknowledgements, 2u + 4u * 5u + 1u + 1u);

    ASSERT_TRUE(scene.instancePathsJson);
    const auto paths =
        nlohmann::json::parse(orvel::platform::utf16ToUtf8(*scene.instancePathsJson));
    ASSERT_EQ(paths["instance_paths"].size(), 8u);
    EXPECT_EQ(paths["instance_paths"][0], "Box_1/Red");
    EXPECT_EQ(paths["instance_paths"][1], "Box_1/Blue@Glass");
    EXPECT_EQ(paths["instance_paths"][4], "Box copy/Blue@Glass");

    const auto info = nlohmann::json::parse(orvel::platform::utf16ToUtf8(scene.sceneInfoJson));
    EXPECT_EQ(info["triangleCount"], 2 + 1 + 1 + 2 + 1 + 3);
    EXPECT_EQ(info["materialVersion"], 1);

    // Afterwards the registry holds its own five instances and no carrier mesh.
    EXPECT_TRUE(sync_.lastSendSucceeded());
    EXPECT_EQ(sync_.registry().instances().size(), 5u);
    EXPECT_FALSE(sync_.registry().hasMesh(std::u16string(CarrierMeshName)));
    for (const auto& instance : sync_.registry().instances()) {
        EXPECT_NE(instance->name, CarrierInstanceName);
    }
}

TEST_F(OrvelSyncTest, OlderRequestHasNoPathBlock) {
    startRenderer();
    add(u"Tri", Moved, {{u"", makeTriangles(1, 0.0f)}});
    const ReceivedScene scene = send(SocketCommand::REQUEST_SYNC);
    EXPECT_EQ(lastProblem(), "");
    EXPECT_TRUE(scene.complete);
    EXPECT_FALSE(scene.instancePathsJson);
    EXPECT_EQ(scene.acknowledgements, 2u + 5u + 1u);
    ASSERT_EQ(scene.materials.size(), 1u);
    EXPECT_EQ(scene.materials[0].name, NoMaterialName);  // the default material
}

TEST_F(OrvelSyncTest, EmptyRegistrySendsNothing) {
    startRenderer();
    const ReceivedScene scene = send(SocketCommand::REQUEST_SYNC_WITH_PATHS);
    EXPECT_EQ(scene.version, 0);  // not even the first int32
    EXPECT_EQ(scene.acknowledgements, 0u);
    EXPECT_EQ(lastProblem(), "");
    EXPECT_TRUE(sync_.lastSendSucceeded());
}

TEST_F(OrvelSyncTest, TransformsAreBakedOnlyWhenTheRendererCannotTakeThem) {
    struct Case {
        const char* what;
        std::array<float, 16> matrix;
        bool baked;
    };
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
        {"axis 0.001", {0.001f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
        {"axis 100", {1, 0, 0, 0, 0, 100, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
        {"axis 100.01", {1, 0, 0, 0, 0, 100.01f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true},
        {"shear", {1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true},
        {"mirrored beyond 100", {-200, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true},
    };
    startRenderer();
    const Triangles t = makeTriangles(1, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OrvelSync sync;
        sync.setSceneName(u"s", 0);
        MaxAdapter adapter(sync);
        adapter.beginMesh(u"Obj", c.matrix.data(), u"Obj", false);
        adapter.addTriangles(u"M", 1, t.positions.data(), t.normals.data(), t.uvs.data(), 0);
        adapter.commitMeshes();
        ASSERT_EQ(sync.requestSync(LauncherState::instance().port, SocketCommand::REQUEST_SYNC),
                  RendererStatus::OK);
        sync.syncScene(false);
        SocketClient::instance().close();
        ASSERT_TRUE(renderer_->waitForMessages(++messages_, std::chrono::seconds(10)));
        const auto scene = renderer_->messages().back().scene.value();
        ASSERT_EQ(scene.instances.size(), 1u);
        const auto& sent = scene.instances[0];
        EXPECT_EQ(sent.mesh, c.baked ? u"@orvelfix@0Obj_M" : u"Obj_M");
        EXPECT_EQ(sent.matrix, c.baked ? IdentityMatrix : c.matrix);
        // After the send the instance shows its own mesh and matrix, and the baked mesh is gone.
        const auto& instance = *sync.registry().instances()[0];
        EXPECT_EQ(instance.mesh->name, u"Obj_M");
        EXPECT_EQ(instance.matrix, c.matrix);
        EXPECT_EQ(sync.registry().meshes().size(), 1u);
    }
}

TEST_F(OrvelSyncTest, TwoBakedInstancesOfOneMeshGetTwoMeshes) {
    startRenderer();
    const float sheared[16] = {1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float squashed[16] = {1, 0, 0, 0, 0, 0.0001f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    add(u"Obj", sheared, {{u"M", makeTriangles(1, 2.0f)}});
    adapter_.addInstance(u"Obj", u"Obj2", squashed, u"Obj2", false);
    const auto scene = send(SocketCommand::REQUEST_SYNC);
    ASSERT_EQ(scene.instances.size(), 2u);
    EXPECT_EQ(scene.instances[0].mesh, u"@orvelfix@0Obj_M");
    EXPECT_EQ(scene.instances[1].mesh, u"@orvelfix@1Obj_M");
    ASSERT_NE(scene.mesh(u"@orvelfix@0Obj_M"), nullptr);
    // The sheared y axis moves y into x: x' = x + 0.5 y (in the reordered frame).
    const auto& source = reordered(makeTriangles(1, 2.0f).positions);
    EXPECT_FLOAT_EQ(scene.mesh(u"@orvelfix@0Obj_M")->positions[0], source[0] + 0.5f * source[1]);
    EXPECT_EQ(sync_.registry().meshes().size(), 1u);
    EXPECT_EQ(sync_.registry().instances()[1]->matrix[5], 0.0001f);
}

TEST_F(OrvelSyncTest, CarrierAnchorFarFromOriginStillSpansTheMinimumOffset) {
    startRenderer();
    Triangles far = makeTriangles(1, 0.0f);
    far.positions[0] = 7.0f;
    far.positions[1] = -3.0f;
    far.positions[2] = 100000.0f;  // becomes x after the z, x, y reorder
    add(u"Far", Moved, {{u"M", far}});
    const auto scene = send(SocketCommand::REQUEST_SYNC, true);
    const auto* carrier = scene.mesh(CarrierMeshName);
    ASSERT_NE(carrier, nullptr);
    ASSERT_EQ(carrier->positions.size(), 9u);
    EXPECT_EQ(carrier->positions[0], 100000.0f);
    EXPECT_GE(carrier->positions[3] - carrier->positions[0], 0.002f);
    EXPECT_GE(carrier->positions[7] - carrier->positions[1], 0.002f);
    EXPECT_EQ(carrier->normals, (std::vector<float>{1, 0, 0, 1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(carrier->uvs, (std::vector<float>{1, 0, 1, 0, 1, 0}));
}

TEST_F(OrvelSyncTest, BrokenExchangeIsVisibleRestoresTheRegistryAndTheNextSendWorks) {
    const float sheared[16] = {1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A renderer that truncates the scene block at an acknowledgement must fail the send, not
    // kill the host with a signal in the next phase's writes.
    for (auto kind :
         {AcknowledgementFault::Kind::DropConnection, AcknowledgementFault::Kind::StaySilent,
          AcknowledgementFault::Kind::TruncateBlock}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Short for the faulted send only: the renderer's answers to the sound one may take
        // longer on a busy machine.
        std::optional<orvel::platform::ScopedSetting> wait;
        wait.emplace("ORVEL_SOCKET_RECEIVE_TIMEOUT_MS", "300");
        startRenderer();
        messages_ = 0;
        OrvelSync sync;
        sync.setSceneName(u"s", 0);
        MaxAdapter adapter(sync);
        const Triangles t = makeTriangles(3, 1.0f);
        adapter.beginMesh(u"Obj", sheared, u"Obj", false);
        adapter.addTriangles(u"M", t.count(), t.positions.data(), nullptr, t.uvs.data(), ZXY);
        adapter.commitMeshes();

        // The renderer takes the material phase, then drops, goes silent or truncates.
        renderer_->setAcknowledgementFault({kind, 2});
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(sync.requestSync(LauncherState::instance().port, SocketCommand::REQUEST_SYNC),
                  RendererStatus::OK);
        sync.syncScene(true);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_FALSE(sync.lastSendSucceeded());
        SocketClient::instance().close();
        EXPECT_EQ(sync.registry().instances().size(), 1u);
        EXPECT_EQ(sync.registry().meshes().size(), 1u);
        EXPECT_EQ(sync.registry().instances()[0]->matrix[4], 0.5f);

        renderer_->setAcknowledgementFault({});
        wait.reset();
        ASSERT_EQ(sync.requestSync(LauncherState::instance().port, SocketCommand::REQUEST_SYNC),
                  RendererStatus::OK);
        sync.syncScene(true);
        SocketClient::instance().close();
        EXPECT_TRUE(sync.lastSendSucceeded());
        ASSERT_TRUE(renderer_->waitForMessages(2, std::chrono::seconds(10)));
        EXPECT_TRUE(renderer_->messages().back().scene->complete);
        renderer_->stop();
    }
}

// Shared memory too small for the largest phase (a container's /dev/shm is often 64 MiB):
// the block's pages are reserved up front, so the send is refused with a logged error instead
// of the host dying in the middle of the writes; with room again the next send works.
TEST_F(OrvelSyncTest, SharedMemoryWithoutRoomForTheBlockRefusesTheSend) {
    startRenderer();
    add(u"Big", Moved, {{u"M", makeTriangles(200, 1.0f)}});  // positions: 7200 bytes
    orvel::platform::capSharedMemoryForTesting(4096);
    ASSERT_EQ(sync_.requestSync(LauncherState::instance().port, SocketCommand::REQUEST_SYNC),
              RendererStatus::OK);
    sync_.syncScene(false);
    orvel::platform::capSharedMemoryForTesting(std::nullopt);
    EXPECT_FALSE(sync_.lastSendSucceeded());
    SocketClient::instance().close();
    EXPECT_EQ(sync_.registry().instances().size(), 1u);
    ASSERT_TRUE(renderer_->waitForMessages(++messages_, std::chrono::seconds(10)));
    const auto refused = renderer_->messages().back().scene;
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->version, 0) << "the refused send sent something";

    const auto scene = send(SocketCommand::REQUEST_SYNC);
    EXPECT_TRUE(sync_.lastSendSucceeded());
    EXPECT_TRUE(scene.complete);
    ASSERT_NE(scene.mesh(u"Big_M"), nullptr);
    EXPECT_EQ(scene.mesh(u"Big_M")->positions.size(), 200u * 9u);
}

TEST_F(OrvelSyncTest, RemovedObjectsLeaveAtTheNextSend) {
    startRenderer();
    add(u"A", Moved, {{u"M", makeTriangles(1, 0.0f)}});
    add(u"B", Moved, {{u"M", makeTriangles(1, 5.0f)}});
    adapter_.removeObject(u"A");
    const auto scene = send(SocketCommand::REQUEST_SYNC);
    ASSERT_EQ(scene.instances.size(), 1u);
    EXPECT_EQ(scene.instances[0].mesh, u"B_M");
    EXPECT_FALSE(sync_.registry().hasMesh(u"A_M"));
}

// One session, three sends: the scene grows, then shrinks. The block is made once, grows once,
// is reused for the smaller scene, and every scene arrives exactly as handed in, although the
// meshes of the later sends are built in arrays that other meshes gave up, old elements and all
// (the small mesh takes the big one's arrays).
TEST_F(OrvelSyncTest, BlockAndArraysAreReusedAcrossSendsAndEverySceneArrivesExactly) {
    startRenderer();
    struct Step {
        std::uint32_t big, small;
        bool smallHasNormals, smallHasUvs, smallIndexed;
    };
    // The second big mesh is large enough for the parallel paths: its coordinates are reordered
    // in slices and its arrays copied into the block in slices.
    const Step steps[] = {
        {40, 2, true, true, false}, {80000, 3, true, false, true}, {4, 1, false, true, true}};
    std::optional<ino_t> firstBlock;
    std::size_t largestBlock = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        const Triangles big = makeTriangles(step.big, 10.0f * static_cast<float>(i));
        const Triangles small = makeTriangles(step.small, -3.0f - static_cast<float>(i));
        // The previous send's objects leave; their meshes are replaced by name.
        adapter_.removeObject(u"Big");
        adapter_.removeObject(u"Small");
        add(u"Big", Moved, {{u"M", big}});
        adapter_.beginMesh(u"Small", Moved, u"Small", false);
        const float* smallNormals = step.smallHasNormals ? small.normals.data() : nullptr;
        const float* smallUvs = step.smallHasUvs ? small.uvs.data() : nullptr;
        // Indexed: the corners of every triangle in reverse.
        std::vector<std::int32_t> smallIndices(3 * small.count());
        std::iota(smallIndices.begin(), smallIndices.end(), 0);
        if (step.smallIndexed) {
            std::reverse(smallIndices.begin(), smallIndices.end());
            adapter_.addIndexedTriangles(
                u"M", 3 * small.count(), small.positions.data(), smallNormals, smallUvs,
                static_cast<std::int32_t>(smallIndices.size()), smallIndices.data(), ZXY);
        } else {
            adapter_.addTriangles(u"M", small.count(), small.positions.data(), smallNormals,
                                  smallUvs, ZXY);
        }
        adapter_.commitMeshes();

        const ReceivedScene scene = send(SocketCommand::REQUEST_SYNC);
        EXPECT_EQ(lastProblem(), "");
        ASSERT_TRUE(scene.complete);
        ASSERT_EQ(scene.meshes.size(), 2u);
        const auto* bigMesh = scene.mesh(u"Big_M");
        const auto* smallMesh = scene.mesh(u"Small_M");
        ASSERT_TRUE(bigMesh && smallMesh);
        EXPECT_EQ(bigMesh->positions, reordered(big.positions));
        EXPECT_EQ(bigMesh->normals, reordered(big.normals));
        EXPECT_EQ(bigMesh->uvs, big.uvs);
        EXPECT_EQ(bigMesh->indices.size(), 3u * step.big);
        EXPECT_EQ(smallMesh->positions, reordered(small.positions));
        EXPECT_EQ(smallMesh->normals,
                  step.smallHasNormals ? reordered(small.normals) : std::vector<float>{});
        EXPECT_EQ(smallMesh->uvs,
                  step.smallHasUvs ? small.uvs : std::vector<float>(small.uvs.size(), 0.0f));
        EXPECT_EQ(smallMesh->indices, smallIndices);

        const std::size_t needed = 9 * sizeof(float) * std::max(step.big, step.small);
        largestBlock = std::max(largestBlock, needed);
        EXPECT_EQ(scene.blockSize, largestBlock);
        const auto block = sceneBlockInode();
        ASSERT_TRUE(block) << "the block is kept between sends";
        if (!firstBlock)
            firstBlock = block;
        EXPECT_EQ(block, firstBlock) << "the block is grown in place, never made again";
    }
}

// A send that breaks off drops the block, so that a block the renderer may have truncated or
// kept is never filled again; the next send makes a fresh one. The end of the session unlinks it.
TEST_F(OrvelSyncTest, BrokenSendDropsTheBlockAndTheNextSendMakesAFreshOne) {
    startRenderer();
    std::optional<OrvelSync> sync(std::in_place);
    MaxAdapter adapter(*sync);
    const Triangles t = makeTriangles(5, 1.0f);
    adapter.beginMesh(u"Obj", Moved, u"Obj", false);
    adapter.addTriangles(u"M", t.count(), t.positions.data(), t.normals.data(), t.uvs.data(), ZXY);
    adapter.commitMeshes();
    const auto sendOnce = [&] {
        EXPECT_EQ(sync->requestSync(LauncherState::instance().port, SocketCommand::REQUEST_SYNC),
                  RendererStatus::OK);
        sync->syncScene(false);
        SocketClient::instance().close();
        EXPECT_TRUE(renderer_->waitForMessages(++messages_, std::chrono::seconds(10)));
        return sync->lastSendSucceeded();
    };
    ASSERT_TRUE(sendOnce());
    const auto before = sceneBlockInode();
    ASSERT_TRUE(before);

    for (auto kind :
         {AcknowledgementFault::Kind::DropConnection, AcknowledgementFault::Kind::TruncateBlock}) {
        SCOPED_TRACE(static_cast<int>(kind));
        renderer_->setAcknowledgementFault({kind, 3});
        EXPECT_FALSE(sendOnce());
        EXPECT_FALSE(sceneBlockInode()) << "a failed send leaves no block behind";
        renderer_->setAcknowledgementFault({});
        ASSERT_TRUE(sendOnce());
        ASSERT_TRUE(renderer_->messages().back().scene->complete);
        EXPECT_EQ(renderer_->messages().back().scene->mesh(u"Obj_M")->positions,
                  reordered(t.positions));
        EXPECT_TRUE(sceneBlockInode());
    }
    sync.reset();
    EXPECT_FALSE(sceneBlockInode()) << "the session's end unlinks the block";
}

TEST(OrvelSyncSettings, SceneSettingsRebuildTheConverterList) {
    OrvelSync sync;
    EXPECT_TRUE(sync.entityConverters().empty()) << "nothing is converted before settings";

    const float unit = 1;
    sync.setSceneSettings(&unit, 3, 5);
    EXPECT_EQ(sync.orientationMode(), 5);
    const auto list = sync.entityConverters();
    ASSERT_EQ(list.size(), 3u);
    const auto* scale = dynamic_cast<ms::ScaleConverter*>(list[0].get());
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->scale, 0.01f);
    EXPECT_NE(dynamic_cast<ms::FlipX_HandednessCorrector*>(list[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<ms::FlipYZ_ZUpCorrector*>(list[2].get()), nullptr);

    // Centimetres need no scaling; mode 0 no correction: the list is replaced by an empty one.
    const float centimetres = 100;
    sync.setSceneSettings(&centimetres, 0, 0);
    EXPECT_TRUE(sync.entityConverters().empty());
}

}  // namespace
