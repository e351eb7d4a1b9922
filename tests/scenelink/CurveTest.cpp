// Curves and splines: the wire form byte for byte, splines read fresh from their pool, the hash
// and checksum, a curve that is never unchanged, and its clone as a plain transform.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "WireTestSupport.h"
#include "ms/Curve.h"
#include "ms/Serialization.h"
#include "mu/MemoryStream.h"

namespace {

using namespace scenelink_testing;

// Runs the entity's serialize into a string, so tests can compare the exact wire bytes and their
// length.
std::string serialized(const ms::Entity& entity) {
    return written([&](std::ostream& os) { entity.serialize(os); });
}

// Bytes every curve from newCurve is expected to start with; the tests append only the spline part
// to it.
const std::string kCurveHead =
    hex("06 00 00 00  ff ff ff ff  ff ff ff ff  02 00 00 00  2f 6b 00 00  00 00 00 00");

// Path "/k" and zero dataFlags are fixed here because kCurveHead is compared against curves made
// by this helper.
std::shared_ptr<ms::Curve> newCurve() {
    auto curve = ms::Curve::create();
    curve->path = "/k";
    curve->dataFlags = 0;
    return curve;
}

// assign takes each vector's data and size, so an empty list gives an empty array.
std::shared_ptr<ms::CurveSpline> spline(std::vector<mu::float3> p1, std::vector<mu::float3> p2,
                                        std::vector<mu::float3> p3, bool toggle) {
    auto s = ms::CurveSpline::create();
    s->points1.assign(p1.data(), p1.size());
    s->points2.assign(p2.data(), p2.size());
    s->points3.assign(p3.data(), p3.size());
    s->toggle = toggle;
    return s;
}

TEST(Curve, WithoutSplinesWritesOnlyTheCount) {
    auto curve = newCurve();
    // With no splines only a zero count follows the head, yet the curve still counts as geometry
    // with no vertices.
    EXPECT_EQ(serialized(*curve), kCurveHead + hex("00 00 00 00"));
    EXPECT_TRUE(curve->isGeometry());
    EXPECT_EQ(curve->vertexCount(), 0u);
}

TEST(Curve, SplineOf2And0And1PointsIs52Bytes) {
    const auto s = spline({{1, 0, 0}, {0, 1, 0}}, {}, {{0, 0, 2}}, true);
    const std::string bytes = written([&](std::ostream& os) { s->serialize(os); });
    // The bytes are spelled out in full, so any change in the order or width of a spline field
    // shows as a mismatch.
    EXPECT_EQ(bytes, hex("02 00 00 00  00 00 80 3f  00 00 00 00  00 00 00 00"
                         "  00 00 00 00  00 00 80 3f  00 00 00 00"
                         "  00 00 00 00"
                         "  01 00 00 00  00 00 00 00  00 00 00 00  00 00 00 40"
                         "  01 00 00 00"));
    EXPECT_EQ(bytes.size(), 52u);
}

TEST(Curve, ThreeSplinesReadIntoACurveOfFiveLeaveThreeFreshOnes) {
    auto source = newCurve();
    source->splines = {spline({{1, 2, 3}}, {}, {}, true), spline({}, {{4, 5, 6}}, {}, false),
                       spline({}, {}, {{7, 8, 9}, {1, 1, 1}}, true)};
    const std::string bytes = serialized(*source);

    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto target = newCurve();
        // Five stale splines, each with a point in every list and a true toggle, so anything left
        // over after reading three would show.
        for (int i = 0; i < 5; ++i)
            target->splines.push_back(spline({{0, 0, 0}}, {{0, 0, 0}}, {{0, 0, 0}}, true));
        auto in = openStream(kind, bytes);
        std::int32_t code = 0;
        // The type code comes first in the stream and is consumed here, so deserialize starts on
        // the curve body.
        ms::read(*in, code);
        ASSERT_EQ(code, ms::Entity::CurveType);
        target->deserialize(*in);
        ASSERT_EQ(target->splines.size(), 3u);
        EXPECT_TRUE(target->splines[0]->toggle);
        // The first spline's points2 is empty in the stream, so an empty result shows the reused
        // spline kept none of its old point.
        EXPECT_TRUE(target->splines[0]->points2.empty()) << "nothing left of the old spline";
        EXPECT_FALSE(target->splines[1]->toggle);
        EXPECT_EQ(target->splines[2]->points3.size(), 2u);
        // Only from a memory stream does points3 keep a view into the input.
        EXPECT_EQ(target->splines[2]->points3.view() != nullptr, kind == StreamKind::Memory);
        EXPECT_EQ(target->hash(), source->hash());
        EXPECT_EQ(target->checksumGeometry(), source->checksumGeometry());
        EXPECT_EQ(serialized(*target), bytes);
    }
}

TEST(Curve, HashAndChecksumSumEverySpline) {
    auto curve = newCurve();
    curve->splines = {spline({{1, 2, 3}}, {}, {}, true)};
    // tail is the last eight bytes of the only point, the floats 2 and 3, read as one integer; the
    // hash adds 1 for the true toggle and nothing for the empty lists.
    std::uint64_t tail = 0;
    const float lastTwo[2] = {2, 3};
    std::memcpy(&tail, lastTwo, 8);
    EXPECT_EQ(curve->hash(), tail + 1);

    curve->splines.push_back(spline({{0, 0, 1}}, {{0, 0, 2}}, {{0, 0, 3}, {0, 0, 4}}, false));
    const auto& s = *curve->splines[1];
    EXPECT_EQ(curve->hash(), tail + 1 + ms::tailHashOf(s.points1) + ms::tailHashOf(s.points2) +
                                 ms::tailHashOf(s.points3));
    const std::uint64_t one = 0x3f800000, two = 0x40000000, three = 0x40400000, four = 0x40800000;
    // The checksum adds the raw bits of every coordinate, zeros adding nothing, plus 1 for a true
    // toggle: bits of 1, 2, 3 plus 1, then bits of 1, 2, 3, 4.
    EXPECT_EQ(curve->checksumGeometry(), (one + two + three + 1) + (one + two + three + four));
}

TEST(Curve, NeverUnchangedAndItsSplinesAlwaysTravel) {
    auto base = newCurve();
    base->splines = {spline({{1, 2, 3}}, {}, {}, true)};
    auto curve = newCurve();
    curve->splines = {spline({{1, 2, 3}}, {}, {}, true)};
    // Stripping against an identical base marks dataFlags Unchanged.
    ASSERT_TRUE(curve->strip(*base));
    EXPECT_EQ(curve->dataFlags, ms::Transform::Unchanged);
    // A curve still never reports itself unchanged.
    EXPECT_FALSE(curve->isUnchanged());
    EXPECT_FALSE(curve->isTopologyUnchanged());
    EXPECT_EQ(serialized(*curve).size(), 16 + 4 + 4 + 28u) << "the spline is still written";
    // Strip clears the path; merge restores it from the base and leaves the single spline, adding
    // none of the base's.
    EXPECT_TRUE(curve->path.empty());
    ASSERT_TRUE(curve->merge(*base));
    EXPECT_EQ(curve->path, "/k");
    EXPECT_EQ(curve->splines.size(), 1u);
}

TEST(Curve, CloneIsAPlainTransformWithoutSplines) {
    auto curve = newCurve();
    curve->position = {1, 2, 3};
    curve->order = 5;
    curve->splines = {spline({{1, 2, 3}}, {}, {}, true)};
    // clone(true) yields a plain Transform: path, position and order carry over, and dataFlags is
    // 0.
    const auto copy = curve->clone(true);
    EXPECT_EQ(copy->getType(), ms::Entity::TransformType);
    EXPECT_EQ(copy->path, "/k");
    const auto& t = static_cast<const ms::Transform&>(*copy);
    EXPECT_EQ(t.position, (mu::float3{1, 2, 3}));
    EXPECT_EQ(t.order, 5);
    EXPECT_EQ(t.dataFlags, 0u);
}

TEST(Curve, DetachedCurveOutlivesTheBufferItWasReadFrom) {
    auto curve = newCurve();
    curve->splines = {spline({{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}, true)};
    const std::string bytes = serialized(*curve);
    std::shared_ptr<ms::Entity> read;
    {
        // The buffer is destroyed at the end of this block; the serialize afterwards checks that
        // the detached curve no longer needs it.
        mu::MemoryStream buffer(std::vector<char>(bytes.begin(), bytes.end()));
        read = ms::Entity::create(buffer);
        read->detach();
    }
    EXPECT_EQ(serialized(*read), bytes);
}

TEST(Curve, ReleasedCurvesAndSplinesComeBackWithDefaults) {
    ms::Curve* curveAddress = nullptr;
    ms::CurveSpline* splineAddress = nullptr;
    {
        auto curve = newCurve();
        curve->splines = {spline({{1, 2, 3}}, {{1, 2, 3}}, {{1, 2, 3}}, true)};
        curve->position = {1, 1, 1};
        curveAddress = curve.get();
        splineAddress = curve->splines[0].get();
    }
    // Both objects were released as the block closed, so each create is expected to return the
    // same object, reset.
    auto s = ms::CurveSpline::create();
    EXPECT_EQ(s.get(), splineAddress);
    EXPECT_TRUE(s->points1.empty() && s->points2.empty() && s->points3.empty());
    // The lists are emptied but keep their storage.
    EXPECT_GE(s->points1.capacity(), 1u) << "own storage is kept";
    EXPECT_FALSE(s->toggle);

    auto curve = ms::Curve::create();
    EXPECT_EQ(curve.get(), curveAddress);
    EXPECT_TRUE(curve->splines.empty());
    // dataFlags goes back to kDefaultDataFlags, not the 0 newCurve set.
    EXPECT_EQ(curve->dataFlags, ms::Transform::kDefaultDataFlags);
    EXPECT_TRUE(curve->path.empty());
}

}  // namespace
