// The asynchronous scene sender against the sync-server stand-in: which messages a run sends, in
// which order and with which numbers, the entity numbering, and how a failing run ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ms/Asset.h"
#include "ms/Mesh.h"
#include "ms/PropertyInfo.h"
#include "ms/SceneSender.h"
#include "orvel/peers/SyncServerStandIn.h"

namespace {

using orvel::peers::SyncRequestRecord;
using orvel::peers::SyncServerScript;
using orvel::peers::SyncServerStandIn;

// Builds a minimal single-triangle mesh. The `order` value decides where it falls among the
// entities sent in one set.
std::shared_ptr<ms::Mesh> triangle(const std::string& path, std::int32_t order) {
    auto mesh = ms::Mesh::create();
    mesh->path = path;
    mesh->order = order;
    mesh->points.push_back({0, 0, 0});
    mesh->points.push_back({1, 0, 0});
    mesh->points.push_back({0, 1, 0});
    for (int i = 0; i < 3; ++i)
        mesh->indices.push_back(i);
    return mesh;
}

std::shared_ptr<ms::Transform> transform(const std::string& path, std::int32_t order) {
    auto t = ms::Transform::create();
    t->path = path;
    t->order = order;
    return t;
}

// Serializes any object into a string so the test can compare what was sent with what was added,
// byte for byte.
template <class T>
std::string bytesOf(const T& object) {
    std::ostringstream out;
    object.serialize(out);
    return out.str();
}

// A sender posting to the stand-in that records the callbacks it runs.
struct SenderFixture {
    explicit SenderFixture(SyncServerScript script = {})
        : server(SyncServerStandIn::start(std::move(script))), sender(5) {
        sender.clientSettings.server = "127.0.0.1";
        sender.clientSettings.port = server->port();
        sender.clientSettings.timeoutMs = 5000;
        // Each callback appends its name, so `events` records the order in which the sender ran
        // them.
        sender.sendStartCallback = [this] { events.push_back("start"); };
        sender.successCallback = [this] { events.push_back("success"); };
        sender.errorCallback = [this] { events.push_back("error"); };
        sender.completeCallback = [this] { events.push_back("complete"); };
    }

    void run() {
        // kick starts a run on the sender's own thread, and wait blocks until that run has
        // finished.
        sender.kick();
        sender.wait();
    }

    // "fence 1", "set", "delete", "fence 2" per recorded request; problems fail the test.
    std::vector<std::string> sequence() const {
        std::vector<std::string> kinds;
        for (const auto& record : server->records()) {
            EXPECT_EQ(record.problem, "") << describe(record);
            kinds.push_back(kindOf(record));
        }
        return kinds;
    }

    std::unique_ptr<SyncServerStandIn> server;
    ms::AsyncSceneSender sender;
    std::vector<std::string> events;
};

// Casting the reference throws std::bad_cast if the record's message is not a set message.
const ms::Scene& sceneOf(const SyncRequestRecord& record) {
    return *dynamic_cast<const ms::SetMessage&>(*record.message).scene;
}

TEST(SceneSender, TypicalRunGoesOutInItsFixedOrder) {
    SenderFixture f;
    auto geometry = triangle("/g", 1);
    auto moved = transform("/t", 2);
    auto material = ms::Material::create();
    material->name = "red";
    material->id = 4;
    auto property = ms::PropertyInfo::create();
    property->name = "config";
    property->setString("on", 2);
    // The prepare callback fills the lists, so the sender must run prepare before deciding what to
    // post.
    f.sender.prepareCallback = [&] {
        f.events.push_back("prepare");
        f.sender.geometries = {geometry};
        f.sender.transforms = {moved};
        f.sender.materials = {material};
        f.sender.deletedEntities = {ms::Identifier("/gone", 9)};
    };
    f.sender.properties = {property};
    f.sender.sceneSettings.scale = 0.01f;
    f.run();

    // Prepare runs before start, and success comes before complete.
    EXPECT_EQ(f.events, (std::vector<std::string>{"prepare", "start", "success", "complete"}));
    EXPECT_EQ(f.sequence(),
              (std::vector<std::string>{"fence 1", "set", "set", "set", "delete", "fence 2"}));
    const auto records = f.server->records();
    ASSERT_EQ(records.size(), 6u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].message->sessionId, 5);
        // The counter starts at 0, so the six messages are numbered 0 through 5.
        EXPECT_EQ(records[i].message->messageId, static_cast<std::int32_t>(i));
    }
    const auto& props = sceneOf(records[1]);
    ASSERT_EQ(props.properties.size(), 1u);
    EXPECT_EQ(bytesOf(*props.properties[0]), bytesOf(*property));
    EXPECT_TRUE(props.entities.empty());
    const auto& geometries = sceneOf(records[2]);
    ASSERT_EQ(geometries.entities.size(), 1u);
    EXPECT_EQ(bytesOf(*geometries.entities[0]), bytesOf(*geometry));
    EXPECT_EQ(geometries.settings.scale, 0.01f);
    const auto& rest = sceneOf(records[3]);
    ASSERT_EQ(rest.entities.size(), 1u);
    ASSERT_EQ(rest.assets.size(), 1u);
    EXPECT_EQ(bytesOf(*rest.entities[0]), bytesOf(*moved));
    EXPECT_EQ(bytesOf(*rest.assets[0]), bytesOf(*material));
    const auto& deletion = dynamic_cast<const ms::DeleteMessage&>(*records[4].message);
    ASSERT_EQ(deletion.deletedEntities.size(), 1u);
    EXPECT_EQ(deletion.deletedEntities[0].path, "/gone");
    EXPECT_TRUE(deletion.deletedList2.empty());

    // After the run, the per-run lists are emptied while the properties stay for the next run.
    EXPECT_TRUE(f.sender.geometries.empty());
    EXPECT_TRUE(f.sender.deletedEntities.empty());
    EXPECT_EQ(f.sender.properties.size(), 1u) << "properties outlive the run";
}

TEST(SceneSender, OneGeometrySendsThreeConsecutiveMessages) {
    SenderFixture f;
    // Starting at 10, the three messages take 10, 11 and 12, and the counter is left at 13 for the
    // next run.
    f.sender.messageCounter = 10;
    f.sender.geometries = {triangle("/g", 0)};
    f.run();
    EXPECT_EQ(f.sequence(), (std::vector<std::string>{"fence 1", "set", "fence 2"}));
    const auto records = f.server->records();
    ASSERT_EQ(records.size(), 3u);
    for (std::int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(records[i].message->messageId, 10 + i);
    EXPECT_EQ(f.sender.messageCounter, 13);
}

TEST(SceneSender, PathsAreNumberedInListOrderAndSentInRegistrationOrder) {
    SenderFixture f;
    auto a = transform("/a", 2);
    auto b = transform("/b", 1);
    f.sender.transforms = {a, b};
    f.run();
    // Numbers follow list order: a comes first in the list and gets 1, b gets 2.
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(b->id, 2);
    auto records = f.server->records();
    ASSERT_EQ(records.size(), 3u);
    const auto& sent = sceneOf(records[1]).entities;
    ASSERT_EQ(sent.size(), 2u);
    // Sending follows the order value instead, so b with order 1 is posted before a with order 2.
    EXPECT_EQ(sent[0]->path, "/b");
    EXPECT_EQ(sent[1]->path, "/a");

    // A known path keeps its number in later runs, even after it was deleted; a new one counts on.
    auto again = transform("/a", 3);
    auto c = transform("/c", 4);
    // Deleting /a does not free its number. The re-added /a gets 1 again, and the new /c takes the
    // next unused number, 3.
    f.sender.deletedEntities = {ms::Identifier("/a", 1)};
    f.run();
    f.sender.transforms = {c, again};
    f.run();
    EXPECT_EQ(again->id, 1);
    EXPECT_EQ(c->id, 3);
}

TEST(SceneSender, PropertiesAloneSendNothing) {
    SenderFixture f;
    auto property = ms::PropertyInfo::create();
    f.sender.properties = {property};
    f.sender.prepareCallback = [&] { f.events.push_back("prepare"); };
    // Prepare still runs, but with only properties to send there is no start callback and no
    // request.
    f.run();
    EXPECT_EQ(f.events, std::vector<std::string>{"prepare"});
    EXPECT_TRUE(f.server->records().empty());
    EXPECT_EQ(f.sender.properties.size(), 1u);
}

// A refused opening fence ends the run at once, and that fence is the only message that uses a
// number.
TEST(SceneSender, FailingOpeningFenceSendsNothingMoreAndClears) {
    SyncServerScript script;
    script.targets["fence"].status = 503;
    SenderFixture f(script);
    auto property = ms::PropertyInfo::create();
    auto separate = transform("/s", 0);
    f.sender.properties = {property};
    f.sender.separateEntities = {separate};
    f.sender.geometries = {triangle("/g", 0)};
    f.sender.materials = {ms::Material::create()};
    f.sender.deletedEntities = {ms::Identifier("/x", 2)};
    f.run();
    EXPECT_EQ(f.events, (std::vector<std::string>{"start", "error", "complete"}));
    const auto records = f.server->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].target, "fence");
    EXPECT_EQ(f.sender.messageCounter, 1);
    // Geometries, materials and deletions are dropped even though nothing was sent. Properties and
    // separateEntities are kept.
    EXPECT_TRUE(f.sender.geometries.empty());
    EXPECT_TRUE(f.sender.materials.empty());
    EXPECT_TRUE(f.sender.deletedEntities.empty());
    EXPECT_EQ(f.sender.properties.size(), 1u);
    EXPECT_EQ(f.sender.separateEntities.size(), 1u);
}

TEST(SceneSender, FailingDeleteSkipsTheClosingFence) {
    SyncServerScript script;
    script.targets["delete"].status = 500;
    SenderFixture f(script);
    f.sender.deletedEntities = {ms::Identifier("/x", 2)};
    f.run();
    // A refused delete ends the run before the closing fence, and the run reports error rather
    // than success.
    EXPECT_EQ(f.sequence(), (std::vector<std::string>{"fence 1", "delete"}));
    EXPECT_EQ(f.events, (std::vector<std::string>{"start", "error", "complete"}));
}

TEST(SceneSender, ThrowingCallbackStillEndsTheRunForTheOwner) {
    SenderFixture f;
    f.sender.geometries = {triangle("/g", 0)};
    // When prepare throws, start is never called. The run still reports error and complete, and
    // its lists are emptied without sending anything.
    f.sender.prepareCallback = [] { throw std::runtime_error("prepare failed"); };
    f.run();
    EXPECT_EQ(f.events, (std::vector<std::string>{"error", "complete"}));
    EXPECT_TRUE(f.server->records().empty());
    EXPECT_TRUE(f.sender.geometries.empty());

    // A throwing error callback does not keep the complete callback from running.
    f.events.clear();
    // If the error callback itself throws, complete is still called, and the sender no longer
    // reports sending.
    f.sender.errorCallback = [] { throw std::runtime_error("error callback failed"); };
    f.run();
    EXPECT_EQ(f.events, std::vector<std::string>{"complete"});
    EXPECT_FALSE(f.sender.isSending());
}

TEST(SceneSender, KickDuringARunWaitsForIt) {
    SenderFixture f;
    std::atomic<int> runs{0};
    std::atomic<bool> firstDone{false};
    // The first prepare sleeps 100 ms, so the first run is still going when the second kick
    // arrives.
    f.sender.prepareCallback = [&] {
        if (runs++ == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            firstDone = true;
        }
    };
    f.sender.kick();
    EXPECT_TRUE(f.sender.isSending());
    // This kick returns only after the first run has finished, which is why firstDone is already
    // true on the next line.
    f.sender.kick();
    EXPECT_TRUE(firstDone);
    f.sender.wait();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(f.sender.isSending());
}

TEST(SceneSender, SessionNumbers) {
    EXPECT_EQ(ms::AsyncSceneSender(5).getSessionId(), 5);
    // A negative argument makes the sender draw its own number. The drawn number, like every
    // generateSessionId result, must fall between 0 and 1879048192.
    const auto drawn = ms::AsyncSceneSender(-1).getSessionId();
    EXPECT_GE(drawn, 0);
    EXPECT_LE(drawn, 1879048192);
    for (int i = 0; i < 200; ++i) {
        const auto id = ms::generateSessionId();
        EXPECT_GE(id, 0);
        EXPECT_LE(id, 1879048192);
    }
}

}  // namespace
