// Point clouds: the wire form, strip, merge and diff against a base, lerp with its refusals,
// bounds, the hash of what is written, checksums, copies and reuse from the pool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "WireTestSupport.h"
#include "ms/Points.h"
#include "ms/Scene.h"
#include "ms/Serialization.h"
#include "mu/ArrayOps.h"
#include "mu/MemoryStream.h"

namespace {

using namespace scenelink_testing;
using Flag = ms::Points::PointsDataFlag;

std::string serialized(const ms::Entity& entity) {
    return written([&](std::ostream& os) { entity.serialize(os); });
}

// The bytes after the transform part of a cloud at "/p" whose transform flag word is 0.
std::string pointsPart(const ms::Points& cloud) {
    // The header is checked with EXPECT, so a mismatch is reported and the remaining bytes are
    // still returned for comparison.
    const std::string bytes = serialized(cloud);
    const std::string head =
        hex("05 00 00 00  ff ff ff ff  ff ff ff ff  02 00 00 00  2f 70 00 00"
            "  00 00 00 00");
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    return bytes.substr(head.size());
}

std::shared_ptr<ms::Points> newCloud() {
    auto cloud = ms::Points::create();
    cloud->path = "/p";
    // Clearing the transform flags means the transform part is only the zero word that pointsPart
    // expects.
    cloud->dataFlags = 0;
    return cloud;
}

template <class T>
std::vector<T> values(const mu::CopyOnWriteArray<T>& array) {
    // Copied into a vector so whole arrays can be compared with EXPECT_EQ.
    return std::vector<T>(array.cbegin(), array.cend());
}

template <class T>
void fill(mu::CopyOnWriteArray<T>& array, std::initializer_list<T> items) {
    // assign replaces whatever the array held with exactly these items.
    array.assign(items.begin(), items.size());
}

// A cloud with all six arrays filled: three points with ids 7, 8, 9.
std::shared_ptr<ms::Points> fullCloud() {
    auto cloud = newCloud();
    fill(cloud->points, {{0, 0, 0}, {1, 2, 3}, {4, 5, 6}});
    fill(cloud->rotations, {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 1, 0, 0}});
    fill(cloud->vectors1, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    fill(cloud->quads, {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
    fill(cloud->vectors2, {{9, 9, 9}, {8, 8, 8}, {7, 7, 7}});
    fill(cloud->ids, {7, 8, 9});
    // Bounds are computed before the flags, because the flag update looks at the bounds:
    // fullCloud's 0x1FC is the six array bits 0xFC plus 0x100.
    cloud->updateBounds();
    cloud->updateDataFlags();
    return cloud;
}

TEST(Points, FreshCloudWritesOnlyItsFlagWord) {
    auto cloud = newCloud();
    cloud->updateDataFlags();
    EXPECT_EQ(cloud->pointsDataFlags, 0u);
    // An empty cloud writes only its zero flag word, yet still counts as geometry.
    EXPECT_EQ(pointsPart(*cloud), hex("00 00 00 00"));
    EXPECT_TRUE(cloud->isGeometry());
}

TEST(Points, ThreePointsWriteTheWord4TheCountAnd36Bytes) {
    auto cloud = newCloud();
    fill(cloud->points, {{1, 0, 0}, {0, 2, 0}, {0, 0, -0.0f}});
    cloud->updateDataFlags();
    // The flag word is 4 (points only), then the count 3, then nine floats. The -0.0f keeps its
    // sign bit and is written as 00 00 00 80.
    EXPECT_EQ(pointsPart(*cloud), hex("04 00 00 00  03 00 00 00"
                                      "  00 00 80 3f  00 00 00 00  00 00 00 00"
                                      "  00 00 00 00  00 00 00 40  00 00 00 00"
                                      "  00 00 00 00  00 00 00 00  00 00 00 80"));
    EXPECT_EQ(cloud->vertexCount(), 3u);
}

TEST(Points, UpdateDataFlagsKeepsBitsZeroAndOneAndIgnoresNaNBounds) {
    auto cloud = newCloud();
    cloud->pointsDataFlags = 0xFFFF;
    cloud->bounds.size = {NAN, 0, -0.0f};
    cloud->updateDataFlags();
    // 0xFFFF becomes 0xFE03. Bits 0 and 1 and those above bit 8 are kept, while bits 2 to 8 are
    // worked out again. They come out clear: there are no arrays, and the bounds hold only NaN and
    // zeros.
    EXPECT_EQ(cloud->pointsDataFlags, 0xFE03u);
    cloud->bounds.center.z = -1;
    fill(cloud->ids, {1});
    cloud->updateDataFlags();
    // One id sets 0x80 and the non-zero center sets 0x100, giving 0xFE03 | 0x180 = 0xFF83.
    EXPECT_EQ(cloud->pointsDataFlags, 0xFF83u);
}

TEST(Points, RoundTripsFromBothStreamKindsBorrowingOnlyFromMemory) {
    auto cloud = fullCloud();
    ASSERT_EQ(cloud->pointsDataFlags, 0x1FCu);
    const std::string bytes = serialized(*cloud);
    // The size is the flag word, six count words, then three points (36), three rotations (48),
    // vectors1 (36), quads (48), vectors2 (36) and ids (12). The last 24 bytes, two three-float
    // values' worth, come with the 0x100 bit.
    EXPECT_EQ(pointsPart(*cloud).size(), 4 + 4 * 6 + 36 + 48 + 36 + 48 + 36 + 12 + 24u);

    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto in = openStream(kind, bytes);
        const auto read = ms::Entity::create(*in);
        ASSERT_EQ(read->getType(), ms::Entity::PointsType);
        const auto& r = static_cast<const ms::Points&>(*read);
        EXPECT_EQ(values(r.points), values(cloud->points));
        EXPECT_EQ(values(r.rotations), values(cloud->rotations));
        EXPECT_EQ(values(r.quads), values(cloud->quads));
        EXPECT_EQ(values(r.ids), values(cloud->ids));
        // The points span 0..4, 0..5 and 0..6, so the size read back is {4, 5, 6}.
        EXPECT_EQ(r.bounds.size, (mu::float3{4, 5, 6}));
        EXPECT_EQ(r.hash(), cloud->hash());
        EXPECT_EQ(r.checksumGeometry(), cloud->checksumGeometry());
        EXPECT_EQ(serialized(r), bytes);
        // Only a read from the memory stream leaves the arrays as views into its buffer; the other
        // stream kind yields arrays with their own storage.
        EXPECT_EQ(r.points.view() != nullptr, kind == StreamKind::Memory);
    }
}

TEST(Points, StripAgainstABase) {
    auto base = fullCloud();
    const struct {
        const char* name;
        void (*edit)(ms::Points&);
        // bits is what strip sets in bits 0 and 1, and kept is which array bits remain after the
        // flags are worked out again.
        std::uint32_t bits;  // 0 and 1
        std::uint32_t kept;  // which arrays stay
    } cases[] = {
        {"identical", [](ms::Points&) {}, Flag::PointsUnchanged | Flag::TopologyUnchanged, 0},
        {"one point moved", [](ms::Points& p) { p.points[1].y += 0.001f; }, Flag::TopologyUnchanged,
         Flag::HasPoints},
        {"one point moved by 0.00005", [](ms::Points& p) { p.points[1].y += 0.00005f; },
         Flag::PointsUnchanged | Flag::TopologyUnchanged, 0},
        {"other ids", [](ms::Points& p) { p.ids[2] = 10; }, 0, Flag::HasIds},
        {"fewer points, same ids", [](ms::Points& p) { p.points.resize(2); }, 0, Flag::HasPoints},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An owned copy, so the edit cannot reach the base's arrays.
        auto cloud = std::static_pointer_cast<ms::Points>(base->clone(true));
        c.edit(*cloud);
        ASSERT_TRUE(cloud->strip(*base));
        EXPECT_EQ(cloud->pointsDataFlags & 0x3, c.bits);
        // The update recomputes bits 2 to 8 from the arrays that strip left, while keeping bits 0
        // and 1 as strip set them.
        cloud->updateDataFlags();
        EXPECT_EQ(cloud->pointsDataFlags & 0xFC, c.kept);
        EXPECT_EQ(cloud->isTopologyUnchanged(), (c.bits & Flag::TopologyUnchanged) != 0);
    }
}

TEST(Points, MergeOfAStrippedCopyGivesBackTheBaseArraysAsViews) {
    auto base = fullCloud();
    auto cloud = std::static_pointer_cast<ms::Points>(base->clone(true));
    cloud->points[0].x = 1;
    ASSERT_TRUE(cloud->strip(*base));
    ASSERT_TRUE(cloud->merge(*base));
    EXPECT_NE(values(cloud->points), values(base->points)) << "a changed array stays";
    EXPECT_EQ(values(cloud->vectors2), values(base->vectors2));
    // An array that strip dropped because it matched is taken back from the base by merge, and
    // shares the base's storage.
    EXPECT_EQ(cloud->vectors2.cdata(), base->vectors2.cdata());
    EXPECT_EQ(cloud->ids.cdata(), base->ids.cdata());

    auto unchanged = std::static_pointer_cast<ms::Points>(base->clone(true));
    ASSERT_TRUE(unchanged->strip(*base));
    fill(unchanged->points, {{5, 5, 5}});
    // Setting bit 0 makes merge take every array from the base, including the one-point array just
    // filled.
    unchanged->pointsDataFlags |= Flag::PointsUnchanged;
    ASSERT_TRUE(unchanged->merge(*base));
    EXPECT_EQ(unchanged->points.cdata(), base->points.cdata()) << "bit 0 takes every array";
    EXPECT_NE(unchanged->points.view(), nullptr);
    // The merged array is a view, so writing through it copies first and the base stays at 0.
    unchanged->points[0].x = 42;
    EXPECT_EQ(base->points.cdata()[0].x, 0) << "a write copies first";
}

TEST(Points, DiffSetsOnlyTheTwoBits) {
    auto a = fullCloud();
    auto b = std::static_pointer_cast<ms::Points>(a->clone(true));
    auto out = newCloud();
    fill(out->points, {{1, 1, 1}});
    ASSERT_TRUE(out->diff(*a, *b));
    // For identical inputs both bits are set. diff changes only these two bits and leaves out's
    // arrays alone.
    EXPECT_EQ(out->pointsDataFlags, 0x3u);
    b->quads[0].w = 5;
    ASSERT_TRUE(out->diff(*a, *b));
    // Changing a quad clears bit 0 but keeps bit 1; changing an id then clears bit 1 as well.
    EXPECT_EQ(out->pointsDataFlags, 0x2u);
    b->ids[0] = 0;
    ASSERT_TRUE(out->diff(*a, *b));
    EXPECT_EQ(out->pointsDataFlags, 0x0u);
    EXPECT_EQ(out->points.size(), 1u) << "no array changes";
}

TEST(Points, LerpBlendsOrRefusesLeavingTheCloudAsItWas) {
    auto a = fullCloud();
    auto b = std::static_pointer_cast<ms::Points>(a->clone(true));
    // b is a with every point moved 4 along x, and with its position at x 2.
    for (mu::float3& p : b->points)
        p = {p.x + 4, p.y, p.z};
    b->position = {2, 0, 0};
    a->position = {0, 0, 0};

    auto out = newCloud();
    ASSERT_TRUE(out->lerp(*a, *b, 0));
    EXPECT_EQ(values(out->points), values(a->points));
    ASSERT_TRUE(out->lerp(*a, *b, 0.5f));
    // At 0.5, a's {4, 5, 6} and b's {8, 5, 6} blend to {6, 5, 6}, and the positions 0 and 2 blend
    // to 1.
    EXPECT_EQ(out->points[2], (mu::float3{6, 5, 6}));
    EXPECT_EQ(out->position.x, 1);
    // The blended points are {2,0,0}, {3,2,3} and {6,5,6}. Their extent 2..6, 0..5, 0..6 has
    // center {4, 2.5, 3}.
    EXPECT_EQ(out->bounds.center, (mu::float3{4, 2.5f, 3})) << "bounds follow the points";
    // out had no ids, and lerp does not copy any in.
    EXPECT_TRUE(out->ids.empty()) << "ids stay";

    const struct {
        const char* name;
        void (*edit)(ms::Points&);
    } refusals[] = {
        {"2 against 3 points", [](ms::Points& p) { p.points.resize(2); }},
        {"other ids", [](ms::Points& p) { p.ids[0] = 1; }},
        {"shorter vectors1", [](ms::Points& p) { p.vectors1.resize(2); }},
        {"shorter quads", [](ms::Points& p) { p.quads.resize(0); }},
        {"shorter vectors2", [](ms::Points& p) { p.vectors2.resize(1); }},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        auto shorter = std::static_pointer_cast<ms::Points>(b->clone(true));
        r.edit(*shorter);
        auto target = std::static_pointer_cast<ms::Points>(b->clone(true));
        const std::string before = serialized(*target);
        // Each refusal returns false and leaves the target's written bytes exactly as they were.
        EXPECT_FALSE(target->lerp(*a, *shorter, 0.5f));
        EXPECT_EQ(serialized(*target), before);
    }

    auto longer = std::static_pointer_cast<ms::Points>(b->clone(true));
    longer->vectors1.push_back({1, 1, 1});
    // A longer vectors1 in the second cloud is accepted; the result takes its count from the first
    // cloud.
    ASSERT_TRUE(out->lerp(*a, *longer, 1));
    EXPECT_EQ(out->vectors1.size(), 3u) << "a's count";
}

TEST(Points, LerpTakesAsRotationsWhenTheCountsDiffer) {
    auto a = fullCloud();
    auto b = std::static_pointer_cast<ms::Points>(a->clone(true));
    fill(b->rotations, {{1, 0, 0, 0}});
    auto out = newCloud();
    fill(out->rotations, {{5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}});
    // When the rotation counts differ, out takes a's rotations as they stand, replacing its own
    // four.
    ASSERT_TRUE(out->lerp(*a, *b, 0.5f));
    EXPECT_EQ(values(out->rotations), values(a->rotations));

    fill(b->rotations, {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}});
    // Here the output is also the first input. At t = 1, a's last rotation {0,1,0,0} moves to b's
    // {0,0,0,1}, so w ends near 1.
    ASSERT_TRUE(a->lerp(*a, *b, 1));
    EXPECT_NEAR(a->rotations[2].w, 1, 1e-6) << "blended in place";
}

TEST(Points, BoundsCoverTheFullExtent) {
    auto cloud = newCloud();
    fill(cloud->points, {{0, 0, 0}, {2, 4, 6}});
    cloud->updateBounds();
    // The center is the midpoint of the smallest and largest coordinates, and the size is their
    // difference.
    EXPECT_EQ(cloud->bounds.center, (mu::float3{1, 2, 3}));
    EXPECT_EQ(cloud->bounds.size, (mu::float3{2, 4, 6}));
    fill(cloud->points, {{5, 5, 5}});
    cloud->updateBounds();
    EXPECT_EQ(cloud->bounds.center, (mu::float3{5, 5, 5}));
    EXPECT_EQ(cloud->bounds.size, (mu::float3{0, 0, 0}));
    cloud->points.clear();
    cloud->updateBounds();
    // With no points, the center comes out as zero.
    EXPECT_EQ(cloud->bounds.center, (mu::float3{0, 0, 0}));
}

TEST(Points, HashAddsTheTailsOfTheWrittenArrays) {
    auto cloud = newCloud();
    fill(cloud->ids, {5});
    cloud->updateDataFlags();
    // A single id gives a hash of 0.
    EXPECT_EQ(cloud->hash(), 0u);
    fill(cloud->ids, {5, 6});
    cloud->updateDataFlags();
    // Ids {5, 6} give 0x0000000600000005, the two 32-bit values side by side with the later one in
    // the high half.
    EXPECT_EQ(cloud->hash(), 0x0000000600000005u);

    auto full = fullCloud();
    std::uint64_t tails = 0;
    for (const auto& tail : {ms::tailHashOf(full->points), ms::tailHashOf(full->rotations),
                             ms::tailHashOf(full->vectors1), ms::tailHashOf(full->quads),
                             ms::tailHashOf(full->vectors2), ms::tailHashOf(full->ids)})
        tails += tail;
    // The hash is the sum of the tails of the arrays whose flag bits are set, so clearing a bit
    // removes that array's term.
    EXPECT_EQ(full->hash(), tails);
    full->pointsDataFlags &= ~Flag::HasQuads;
    EXPECT_EQ(full->hash(), tails - ms::tailHashOf(full->quads)) << "quads are not written";
    full->pointsDataFlags |= Flag::PointsUnchanged;
    // With bit 0 set, no array is written, and the hash is 0.
    EXPECT_EQ(full->hash(), 0u) << "nothing is written";
}

// A cloud found unchanged by diff keeps its arrays but writes none of them: its scene must still
// pass its own reader's hash check.
TEST(Points, ADiffedCloudThatKeepsItsArraysPassesTheSceneHashCheck) {
    auto a = fullCloud();
    auto cloud = std::static_pointer_cast<ms::Points>(a->clone(true));
    // Diffing the cloud against itself sets bit 0 but leaves every array in place.
    ASSERT_TRUE(cloud->diff(*a, *a));
    ASSERT_EQ(cloud->pointsDataFlags & Flag::PointsUnchanged, Flag::PointsUnchanged);
    auto scene = ms::Scene::create();
    scene->entities.push_back(cloud);
    const std::string bytes = written([&](std::ostream& os) { scene->serialize(os); });
    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto in = openStream(kind, bytes);
        auto read = ms::Scene::create();
        // Reading back checks the scene's hash, which must agree with what was actually written
        // and not with the arrays the cloud still holds.
        EXPECT_NO_THROW(read->deserialize(*in));
    }
}

TEST(Points, CloneSharesOrOwnsTheArrays) {
    auto cloud = fullCloud();
    cloud->order = 3;
    // clone(false) shares the arrays as views of the original, while clone(true) copies them into
    // its own storage. Both write the same bytes and keep order.
    const auto shared = std::static_pointer_cast<ms::Points>(cloud->clone(false));
    const auto owned = std::static_pointer_cast<ms::Points>(cloud->clone(true));
    for (const auto* copy : {shared.get(), owned.get()}) {
        EXPECT_EQ(serialized(*copy), serialized(*cloud));
        EXPECT_EQ(copy->order, 3);
    }
    EXPECT_EQ(shared->points.cdata(), cloud->points.cdata());
    EXPECT_EQ(shared->ids.cdata(), cloud->ids.cdata());
    EXPECT_NE(shared->quads.view(), nullptr);
    EXPECT_NE(owned->points.cdata(), cloud->points.cdata());
    EXPECT_NE(owned->ids.cdata(), cloud->ids.cdata());
    EXPECT_EQ(owned->rotations.view(), nullptr);
}

TEST(Points, DetachedCloudOutlivesTheBufferItWasReadFrom) {
    const std::string bytes = serialized(*fullCloud());
    std::shared_ptr<ms::Entity> read;
    {
        mu::MemoryStream buffer(std::vector<char>(bytes.begin(), bytes.end()));
        read = ms::Entity::create(buffer);
        // detach gives the cloud its own copies, so it no longer depends on the buffer, which is
        // destroyed when the block ends.
        read->detach();
    }
    EXPECT_EQ(serialized(*read), bytes);
}

TEST(Points, ReleasedCloudComesBackWithDefaultsKeepingItsStorage) {
    const std::string bytes = serialized(*fullCloud());
    ms::Points* address = nullptr;
    {
        mu::MemoryStream buffer(std::vector<char>(bytes.begin(), bytes.end()));
        auto read = ms::Entity::create(buffer);
        auto& cloud = static_cast<ms::Points&>(*read);
        // Growing a borrowed array makes it copy into its own storage, while the other arrays stay
        // views of the buffer.
        cloud.points.push_back({1, 1, 1});  // own storage now
        address = &cloud;
    }
    // The cloud released at the end of the block is the one handed out again.
    auto again = ms::Points::create();
    ASSERT_EQ(again.get(), address);
    EXPECT_EQ(again->pointsDataFlags, 0u);
    EXPECT_TRUE(again->points.empty());
    // Owned storage keeps its capacity of at least the four points, but the array is emptied.
    EXPECT_GE(again->points.capacity(), 4u) << "own storage is kept";
    EXPECT_EQ(again->ids.view(), nullptr) << "a borrowed view is let go";
    // A borrowed view is dropped rather than kept, leaving no capacity behind.
    EXPECT_EQ(again->ids.capacity(), 0u);
    EXPECT_EQ(again->bounds.size, (mu::float3{0, 0, 0}));
    EXPECT_EQ(again->dataFlags, ms::Transform::kDefaultDataFlags);
}

}  // namespace
