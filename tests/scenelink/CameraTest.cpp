// Cameras: the camera part byte for byte, its presence rules, equality at the edge of the
// tolerance, the delta operations, checksum, copies and reuse from the pool.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "WireTestSupport.h"
#include "ms/Camera.h"
#include "ms/Serialization.h"

namespace {

using namespace scenelink_testing;

// Writes a whole entity, with its entity and transform parts included, so the expectations here
// start with the entity and transform bytes.
std::string serialized(const ms::Entity& entity) {
    return written([&](std::ostream& os) { entity.serialize(os); });
}

// Entity part of a camera at "/c", and a transform part with nothing announced.
const std::string kCameraHead =
    hex("02 00 00 00  ff ff ff ff  ff ff ff ff  02 00 00 00  2f 63 00 00  00 00 00 00");

TEST(Camera, FreshCameraWritesAnEightBytePart) {
    auto camera = ms::Camera::create();
    camera->path = "/c";
    // updateDataFlags derives the camera flag word from the fields. On a fresh camera it gives 2,
    // and the camera part is then the flag word plus one more word.
    camera->updateDataFlags();
    EXPECT_EQ(camera->cameraDataFlags, 2u);
    EXPECT_EQ(serialized(*camera), kCameraHead + hex("02 00 00 00  00 00 00 00"));
}

TEST(Camera, UpdateDataFlagsFollowsThePresenceRules) {
    // Each case edits one field of a fresh camera. The expected word is the fresh 0x2 plus that
    // field's bit wherever the edit counts as present; for example, NaN in value1 gives 0x2 | 0x4
    // = 0x6, while -5 leaves 0x2.
    const struct {
        const char* name;
        void (*edit)(ms::Camera&);
        std::uint32_t flags;
    } cases[] = {
        {"value1 -5", [](ms::Camera& c) { c.value1 = -5; }, 0x2},
        {"value1 NaN", [](ms::Camera& c) { c.value1 = NAN; }, 0x6},
        {"value2 0.5", [](ms::Camera& c) { c.value2 = 0.5f; }, 0xA},
        {"value3 -0.0", [](ms::Camera& c) { c.value3 = -0.0f; }, 0x2},
        {"value4 NaN", [](ms::Camera& c) { c.value4 = NAN; }, 0x22},
        {"pair1 (0, NaN)",
         [](ms::Camera& c) {
             c.pair1 = {0, NAN};
         },
         0x2},
        {"pair1 (-1, 0)",
         [](ms::Camera& c) {
             c.pair1 = {-1, 0};
         },
         0x42},
        {"pair2 (NaN, 2)",
         [](ms::Camera& c) {
             c.pair2 = {NAN, 2};
         },
         0x82},
        {"matrix1 with one -0.0", [](ms::Camera& c) { c.matrix1.m[7] = -0.0f; }, 0x102},
        {"matrix2 with one 1", [](ms::Camera& c) { c.matrix2.m[15] = 1; }, 0x202},
        {"bits 0, 1 and 10 stay", [](ms::Camera& c) { c.cameraDataFlags = 0xFFFF; }, 0xFC03},
        {"toggle bit cleared stays cleared", [](ms::Camera& c) { c.cameraDataFlags = 0; }, 0x0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto camera = ms::Camera::create();
        c.edit(*camera);
        camera->updateDataFlags();
        // In the 0xFFFF case, bits 2 to 9 are recomputed and come out clear on a fresh camera,
        // while the others are kept: 0xFFFF & ~0x3FC = 0xFC03. A word of 0 stays 0, so bit 1 is
        // not restored.
        EXPECT_EQ(camera->cameraDataFlags, c.flags);
    }
}

// Gives every camera field a value and keeps NaN in value4 and -0.0 in pair2.x, so their bit
// patterns must survive. HasIntValue is added by hand after updateDataFlags, and the round-trip
// test expects the word 0x7FE.
ms::Camera& filled(ms::Camera& c) {
    c.path = "/c";
    c.position = {1, 2, 3};
    c.toggle = true;
    c.value1 = 35;
    c.value2 = 0.1f;
    c.value3 = 1000;
    c.value4 = NAN;
    c.pair1 = {36, 24};
    c.pair2 = {-0.0f, 0.5f};
    c.matrix1 = mu::Matrix4x4::identity();
    c.matrix2.m[14] = -1;
    c.intValue = 7;
    c.updateDataFlags();
    c.cameraDataFlags |= ms::Camera::HasIntValue;
    return c;
}

TEST(Camera, RoundTripsEveryAnnouncedFieldFromBothStreamKinds) {
    auto camera = ms::Camera::create();
    filled(*camera);
    ASSERT_EQ(camera->cameraDataFlags, 0x7FEu);
    const std::string bytes = serialized(*camera);
    // The camera part is the flag word, the toggle word, four floats, two pairs, two 16-float
    // matrices and intValue: 4 + 4 + 16 + 16 + 128 + 4 = 172 bytes at the end of the entity.
    const std::string cameraPart = bytes.substr(bytes.size() - (4 + 4 + 16 + 16 + 128 + 4));
    EXPECT_EQ(cameraPart.substr(0, 12), hex("fe 07 00 00  01 00 00 00  00 00 0c 42"))
        << "flag word, toggle with its three fillers, value1";
    EXPECT_EQ(cameraPart.substr(cameraPart.size() - 4), hex("07 00 00 00"));

    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto in = openStream(kind, bytes);
        const auto read = ms::Entity::create(*in);
        ASSERT_EQ(read->getType(), ms::Entity::CameraType);
        EXPECT_FALSE(read->isGeometry());
        const auto& r = static_cast<const ms::Camera&>(*read);
        EXPECT_EQ(r.cameraDataFlags, camera->cameraDataFlags);
        EXPECT_TRUE(r.toggle);
        EXPECT_EQ(r.value3, 1000);
        // NaN never compares equal and -0.0 equals 0, so isnan and signbit check that these values
        // were kept.
        EXPECT_TRUE(std::isnan(r.value4));
        EXPECT_TRUE(std::signbit(r.pair2.x));
        EXPECT_EQ(r.matrix1, mu::Matrix4x4::identity());
        EXPECT_EQ(r.matrix2.m[14], -1);
        EXPECT_EQ(r.intValue, 7);
        EXPECT_EQ(r.checksumTransform(), camera->checksumTransform());
        EXPECT_EQ(serialized(r), bytes);
        // Peek at end-of-file shows the reader consumed every written byte, leaving nothing
        // behind.
        EXPECT_EQ(in->peek(), std::char_traits<char>::eof());
    }
}

TEST(Camera, ANonZeroFillerByteStillReadsAsTheToggle) {
    auto camera = ms::Camera::create();
    camera->path = "/c";
    camera->updateDataFlags();
    // The toggle word has non-zero filler bytes, yet it reads as true and is written back in the
    // canonical form with value 1 and zero fillers.
    const std::string bytes = kCameraHead + hex("02 00 00 00  05 ff ff ff");
    const auto read = ms::Entity::create(*openStream(StreamKind::Plain, bytes));
    EXPECT_TRUE(static_cast<const ms::Camera&>(*read).toggle);
    EXPECT_EQ(serialized(*read), kCameraHead + hex("02 00 00 00  01 00 00 00"));
}

TEST(Camera, TransformUnchangedStillWritesTheCameraPart) {
    auto camera = ms::Camera::create();
    camera->path = "/c";
    // The transform part is marked Unchanged, yet the camera part with its one announced value is
    // still written. The camera as a whole is not unchanged until CameraUnchanged is set too.
    camera->dataFlags = ms::Transform::Unchanged;
    camera->value1 = 2;
    camera->cameraDataFlags = ms::Camera::HasValue1;
    const std::string bytes = serialized(*camera);
    EXPECT_EQ(bytes, hex("02 00 00 00  ff ff ff ff  ff ff ff ff  02 00 00 00  2f 63 00 00"
                         "  01 00 00 00  04 00 00 00  00 00 00 40"));
    EXPECT_FALSE(camera->isUnchanged());

    const auto read = ms::Entity::create(*openStream(StreamKind::Plain, bytes));
    EXPECT_EQ(static_cast<const ms::Camera&>(*read).value1, 2);
    camera->cameraDataFlags |= ms::Camera::CameraUnchanged;
    EXPECT_TRUE(camera->isUnchanged());
    // Against the 32 bytes above, the four bytes of value1 are gone once CameraUnchanged is set.
    EXPECT_EQ(serialized(*camera).size(), 28u) << "the camera part ends at its flag word";
}

TEST(Camera, EqualityToleratesLessThanOneTenThousandth) {
    const struct {
        const char* name;
        void (*edit)(ms::Camera&);
        bool equal;
    } cases[] = {
        {"matrix2[15] + 0.00005", [](ms::Camera& c) { c.matrix2.m[15] += 0.00005f; }, true},
        {"matrix2[15] + 0.0002", [](ms::Camera& c) { c.matrix2.m[15] += 0.0002f; }, false},
        {"value2 + 0.00005", [](ms::Camera& c) { c.value2 += 0.00005f; }, true},
        {"pair1.y + 0.0002", [](ms::Camera& c) { c.pair1.y += 0.0002f; }, false},
        {"toggle", [](ms::Camera& c) { c.toggle = !c.toggle; }, false},
        {"intValue", [](ms::Camera& c) { c.intValue = 8; }, false},
        {"position only",
         [](ms::Camera& c) {
             c.position = {9, 9, 9};
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = ms::Camera::create();
        auto b = ms::Camera::create();
        filled(*a);
        filled(*b);
        // filled leaves value4 NaN. Setting both cameras to 1 keeps NaN out of the comparison, so
        // only the edited field decides.
        a->value4 = b->value4 = 1;
        c.edit(*b);
        // 0.00005 lies inside the tolerance of 0.0001 and 0.0002 lies outside it. Position belongs
        // to the transform part, so changing it alone leaves the cameras equal.
        EXPECT_EQ(sameCamera(*a, *b), c.equal);

        auto d = ms::Camera::create();
        // diff and strip must agree with sameCamera: each sets CameraUnchanged exactly when the
        // two cameras count as equal.
        ASSERT_TRUE(d->diff(*a, *b));
        EXPECT_EQ((d->cameraDataFlags & ms::Camera::CameraUnchanged) != 0, c.equal);
        ASSERT_TRUE(b->strip(*a));
        EXPECT_EQ((b->cameraDataFlags & ms::Camera::CameraUnchanged) != 0, c.equal);
    }
}

TEST(Camera, StripThenMergeRestoresTheCameraFromTheBase) {
    auto base = ms::Camera::create();
    filled(*base);
    base->value4 = 1;
    // The clone equals its base, so strip marks it unchanged. The fields zeroed afterwards show
    // that merge copies the camera values back from the base and restores the base's flag word.
    auto copy = base->clone();
    ASSERT_TRUE(copy->strip(*base));
    EXPECT_TRUE(copy->isUnchanged());

    auto& stripped = static_cast<ms::Camera&>(*copy);
    stripped.value1 = 0;
    stripped.matrix1 = {};
    ASSERT_TRUE(stripped.merge(*base));
    EXPECT_TRUE(sameCamera(stripped, *base));
    EXPECT_EQ(stripped.cameraDataFlags, base->cameraDataFlags);

    auto transform = ms::Transform::create();
    // A plain Transform is not a camera, so strip, diff and lerp with it return false.
    EXPECT_FALSE(stripped.strip(*transform));
    EXPECT_FALSE(stripped.diff(*transform, *transform));
    EXPECT_FALSE(stripped.lerp(*transform, *transform, 0.5f));
}

TEST(Camera, LerpBlendsValuesAndPairsOnly) {
    auto a = ms::Camera::create();
    auto b = ms::Camera::create();
    a->position = {0, 0, 0};
    b->position = {4, 0, 0};
    a->value1 = 10;
    b->value1 = 20;
    a->pair2 = {0, 8};
    b->pair2 = {4, 0};
    b->toggle = true;
    b->intValue = 3;
    b->matrix1.m[0] = 1;
    auto out = ms::Camera::create();
    // At t = 0.25 each blended value moves a quarter of the way: x from 0 to 4 gives 1, value1
    // from 10 to 20 gives 12.5, and pair2 from (0, 8) to (4, 0) gives (1, 6). toggle, intValue and
    // matrix1 are not blended and keep the output's fresh defaults.
    ASSERT_TRUE(out->lerp(*a, *b, 0.25f));
    EXPECT_EQ(out->position.x, 1);
    EXPECT_EQ(out->value1, 12.5f);
    EXPECT_EQ(out->pair2, (mu::float2{1, 6}));
    EXPECT_FALSE(out->toggle);
    EXPECT_EQ(out->intValue, -1);
    EXPECT_EQ(out->matrix1.m[0], 0);
}

TEST(Camera, ChecksumAddsEveryCameraValue) {
    auto camera = ms::Camera::create();
    const std::uint64_t base = camera->checksumTransform();
    // A fresh camera's intValue is -1. Read as a 32-bit unsigned value it is 4294967295, which is
    // what the camera adds on top of the transform checksum.
    EXPECT_EQ(base,
              static_cast<ms::Transform&>(*camera).Transform::checksumTransform() + 4294967295u)
        << "intValue -1 zero-extended";
    // Each added value is a float's IEEE-754 bit pattern taken as an integer: 1.0f is 0x3f800000
    // and -0.0f is 0x80000000. So a value that compares equal to 0 still changes the sum, while
    // the flag word adds nothing.
    const struct {
        const char* name;
        void (*edit)(ms::Camera&);
        std::uint64_t added;
    } cases[] = {
        {"value3 1.0", [](ms::Camera& c) { c.value3 = 1; }, 0x3f800000},
        {"toggle", [](ms::Camera& c) { c.toggle = true; }, 1},
        {"pair1 both 1.0",
         [](ms::Camera& c) {
             c.pair1 = {1, 1};
         },
         2 * 0x3f800000ull},
        {"matrix2[3] -0.0", [](ms::Camera& c) { c.matrix2.m[3] = -0.0f; }, 0x80000000},
        {"intValue 0", [](ms::Camera& c) { c.intValue = 0; }, 0 - 4294967295ull},
        {"camera flags", [](ms::Camera& c) { c.cameraDataFlags = 0x7FF; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto edited = ms::Camera::create();
        c.edit(*edited);
        // Differences are taken in unsigned 64-bit arithmetic, so moving intValue from -1 to 0
        // wraps to 0 - 4294967295 rather than going negative.
        EXPECT_EQ(edited->checksumTransform() - base, c.added);
    }
}

TEST(Camera, CloneCopiesEveryFieldAndReleasedCameraComesBackWithDefaults) {
    ms::Camera* address = nullptr;
    {
        auto camera = ms::Camera::create();
        filled(*camera);
        camera->order = 4;
        // clone(true) must copy every field, order included: the serialized bytes must match and
        // value4 must stay NaN.
        const auto copy = camera->clone(true);
        ASSERT_EQ(copy->getType(), ms::Entity::CameraType);
        const auto& c = static_cast<const ms::Camera&>(*copy);
        EXPECT_EQ(serialized(c), serialized(*camera));
        EXPECT_EQ(c.order, 4);
        EXPECT_TRUE(std::isnan(c.value4));
        address = camera.get();
    }
    auto again = ms::Camera::create();
    // The pool hands back the camera released last, at the same address. Its fields must then be
    // the fresh defaults, not filled's values.
    EXPECT_EQ(again.get(), address) << "the camera dropped last";
    EXPECT_EQ(again->cameraDataFlags, 2u);
    EXPECT_FALSE(again->toggle);
    EXPECT_EQ(again->value1, 0);
    EXPECT_EQ(again->pair1, (mu::float2{0, 0}));
    EXPECT_EQ(again->matrix1, mu::Matrix4x4{});
    EXPECT_EQ(again->intValue, -1);
    EXPECT_EQ(again->dataFlags, ms::Transform::kDefaultDataFlags);
    EXPECT_TRUE(again->path.empty());
}

}  // namespace
