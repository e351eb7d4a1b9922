// Entities and transforms: the wire form byte for byte, the factory, matrices, equality and the
// delta operations (diff, strip, merge, lerp), checksums and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "WireTestSupport.h"
#include "ms/Entity.h"
#include "ms/Serialization.h"
#include "mu/ArrayOps.h"
#include "mu/MatrixMath.h"
#include "mu/MemoryStream.h"

namespace {

using namespace scenelink_testing;

// A fresh transform's floats hold kInf, as the isinf check on scale below shows. kInfinityWord is
// the wire word the expected bytes use for each such float.
constexpr float kInf = std::numeric_limits<float>::infinity();
const std::string kInfinityWord = hex("00 00 80 7f");

// Concatenates word times times; zero times yields an empty string.
std::string repeated(const std::string& word, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += word;
    return out;
}

// Captures what serialize writes, so the whole wire form can be compared as one string.
std::string serialized(const ms::Entity& entity) {
    return written([&](std::ostream& os) { entity.serialize(os); });
}

TEST(Transform, FreshTransformWritesItsDefaultsAndItsFlagsClearWhenNothingIsSet) {
    auto t = ms::Transform::create();
    t->path = "/a";
    // These are the expected entity-part bytes for a fresh transform with path "/a". After them
    // come a flag word and ten floats: three for position, four for rotation and three for scale,
    // all still unset.
    const std::string entityPart =
        hex("01 00 00 00  ff ff ff ff  ff ff ff ff  02 00 00 00  2f 61 00 00");
    EXPECT_EQ(serialized(*t), entityPart + hex("0e 00 00 00") + repeated(kInfinityWord, 10));

    // updateDataFlags recomputes some bits from the field contents and leaves the rest as the
    // caller set them. The three checks set one kept bit, then another, then all sixteen bits.
    t->dataFlags |= ms::Transform::HasAuxInt1;
    t->updateDataFlags();
    EXPECT_EQ(t->dataFlags, ms::Transform::HasAuxInt1) << "bits 5 and 6 keep what they had";
    t->dataFlags = ms::Transform::HasAuxInt2;
    t->updateDataFlags();
    EXPECT_EQ(t->dataFlags, ms::Transform::HasAuxInt2);
    t->dataFlags = 0xFFFF;
    t->updateDataFlags();
    EXPECT_EQ(t->dataFlags, 0xFFFFu & ~0x19Eu) << "bits 1-4, 7 and 8 are recomputed";
}

TEST(Transform, UnchangedTransformWritesOnlyItsFlagWord) {
    auto t = ms::Transform::create();
    t->id = 3;
    t->position = {1, 2, 3};
    t->referencePath = "/ref";
    t->variants.resize(1);
    // With this flag value only the entity part and the flag word are written, even though
    // position, reference path and variants hold data. The flags, not the fields, decide what is
    // written.
    t->dataFlags = 0x1FF;
    EXPECT_EQ(serialized(*t),
              hex("01 00 00 00  03 00 00 00  ff ff ff ff  00 00 00 00  ff 01 00 00"));
}

TEST(Transform, UpdateDataFlagsFollowsWhatIsSet) {
    const struct {
        const char* name;
        void (*edit)(ms::Transform&);
        std::uint32_t flags;
    } cases[] = {
        {"position",
         [](ms::Transform& t) {
             // One finite component is enough for position to count as set.
             t.position = {kInf, 0, kInf};
         },
         0x2},
        {"NaN position",
         [](ms::Transform& t) {
             // NaN and infinity both count as unset, so no component here is finite.
             t.position = {NAN, kInf, NAN};
         },
         0x0},
        {"rotation",
         [](ms::Transform& t) {
             t.rotation = {0, 0, 0, 1};
         },
         0x4},
        {"scale",
         [](ms::Transform& t) {
             // Identity values still count as set: the test is whether a value is present, not
             // whether it differs from the default.
             t.scale = {1, 1, 1};
         },
         0x8},
        {"object flags -1", [](ms::Transform& t) { t.objectFlags = -1; }, 0x0},
        {"object flags cleared bits", [](ms::Transform& t) { t.objectFlags = -8; }, 0x10},
        {"reference path", [](ms::Transform& t) { t.referencePath = "/x"; }, 0x80},
        {"variants", [](ms::Transform& t) { t.variants.resize(1); }, 0x100},
    };
    // Each case starts from a fresh transform, so only the edited field can raise a bit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = ms::Transform::create();
        c.edit(*t);
        t->updateDataFlags();
        EXPECT_EQ(t->dataFlags, c.flags);
    }
}

TEST(Transform, RoundTripsEveryAnnouncedFieldFromBothStreamKinds) {
    auto t = ms::Transform::create();
    t->id = 7;
    t->externalId = 9;
    t->path = "/node";
    t->position = {1, 2, 3};
    t->rotation = {0, 0, 0, 1};
    t->scale = {2, 2, 2};
    t->objectFlags = -8;
    t->auxInt1 = 5;
    t->auxInt2 = 6;
    t->referencePath = "/source";
    t->variants.emplace_back("label", "abc", 4);
    t->updateDataFlags();
    // The aux bits are added after updateDataFlags, which leaves them as the caller set them, so
    // serialize writes both aux values.
    t->dataFlags |= ms::Transform::HasAuxInt1 | ms::Transform::HasAuxInt2;
    const std::string bytes = serialized(*t);

    // Reading through both stream kinds must give the same entity from the same bytes.
    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto in = openStream(kind, bytes);
        const auto read = ms::Entity::create(*in);
        ASSERT_EQ(read->getType(), ms::Entity::TransformType);
        const auto& r = static_cast<const ms::Transform&>(*read);
        EXPECT_EQ(r.id, 7);
        EXPECT_EQ(r.externalId, 9);
        EXPECT_EQ(r.path, "/node");
        EXPECT_EQ(r.dataFlags, t->dataFlags);
        EXPECT_TRUE(sameTransform(r, *t));
        // Re-serializing the read entity must reproduce the input exactly, so no announced field
        // is lost.
        EXPECT_EQ(serialized(r), bytes);
        // The reader consumed exactly the bytes written, no more and no fewer.
        EXPECT_EQ(in->peek(), std::char_traits<char>::eof());
    }
}

TEST(Transform, FieldsNotAnnouncedKeepTheirValues) {
    auto t = ms::Transform::create();
    t->position = {1, 2, 3};
    t->objectFlags = 4;
    // As the checks show, these bytes set only position. deserialize leaves objectFlags and the
    // still-infinite scale as they were.
    t->deserialize(*openStream(StreamKind::Plain, hex("ff ff ff ff  ff ff ff ff  00 00 00 00"
                                                      "  02 00 00 00  00 00 80 3f  00 00 80 3f"
                                                      "  00 00 80 3f")));
    EXPECT_EQ(t->position, (mu::float3{1, 1, 1}));
    EXPECT_EQ(t->objectFlags, 4);
    EXPECT_TRUE(std::isinf(t->scale.x));
}

TEST(Entity, FactoryRefusesCodesOfKindsItCannotBuild) {
    for (std::int32_t code : {0, 7, -1}) {
        SCOPED_TRACE(code);
        for (StreamKind kind : kBothKinds) {
            // Each stream starts with an unsupported type code followed by more bytes.
            std::string bytes = written([&](std::ostream& os) { ms::write(os, code); });
            bytes += hex("ff ff ff ff  ff ff ff ff  00 00 00 00");
            auto in = openStream(kind, bytes);
            try {
                ms::Entity::create(*in);
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Entity::create() failed");
            }
            // create fails right after the code, so the bytes that follow stay unread.
            EXPECT_EQ(in->tellg(), 4) << "only the code is read";
        }
    }
}

// Sets the diagonal to x, y and z and the translation entries 12 to 14 to (4, 5, 6). The column
// lengths are therefore |x|, |y| and |z|, and position reads (4, 5, 6).
mu::Matrix4x4 withColumnLengths(float x, float y, float z) {
    mu::Matrix4x4 m = mu::Matrix4x4::identity();
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    m.m[12] = 4;
    m.m[13] = 5;
    m.m[14] = 6;
    return m;
}

// A column length of 1.00005 snaps to 1 and 1.0002 does not. When any of the three lengths is not
// near 1, none snap, so 1.00005 survives in the mixed case. A negative x gives an all-negative
// scale of (-2, -1, -1).
TEST(Transform, AssignMatrixSnapsScaleOnlyWhenAllThreeAreNearOne) {
    const struct {
        const char* name;
        mu::Matrix4x4 m;
        mu::float3 position;
        mu::float3 scale;
    } cases[] = {
        {"identity", mu::Matrix4x4::identity(), {0, 0, 0}, {1, 1, 1}},
        {"1.00005", withColumnLengths(1.00005f, 1, 1), {4, 5, 6}, {1, 1, 1}},
        {"1.0002", withColumnLengths(1.0002f, 1, 1), {4, 5, 6}, {1.0002f, 1, 1}},
        {"1.0002 and 1.00005",
         withColumnLengths(1.0002f, 1.00005f, 1),
         {4, 5, 6},
         {1.0002f, 1.00005f, 1}},
        {"mirrored", withColumnLengths(-2, 1, 1), {4, 5, 6}, {-2, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = ms::Transform::create();
        // A preset value that assignMatrix must leave alone.
        t->dataFlags = 0x40;
        t->assignMatrix(c.m);
        EXPECT_EQ(t->position, c.position);
        EXPECT_EQ(t->scale, c.scale);
        EXPECT_EQ(t->dataFlags, 0x40u) << "flags are left alone";
        EXPECT_EQ(t->rotation, mu::extractRotation(c.m));
    }
}

TEST(Transform, EqualityToleratesLessThanOneTenThousandth) {
    const struct {
        const char* name;
        void (*edit)(ms::Transform&);
        bool equal;
    } cases[] = {
        {"position by 0.00009", [](ms::Transform& t) { t.position.y += 0.00009f; }, true},
        {"position by 0.0001", [](ms::Transform& t) { t.position.y += 0.0001f; }, false},
        {"rotation by 0.0001", [](ms::Transform& t) { t.rotation.w -= 0.0001f; }, false},
        {"scale by 0.00009", [](ms::Transform& t) { t.scale.z += 0.00009f; }, true},
        {"NaN scale", [](ms::Transform& t) { t.scale.z = NAN; }, true},
        {"object flags", [](ms::Transform& t) { t.objectFlags = 0; }, false},
        {"aux 1", [](ms::Transform& t) { t.auxInt1 = 1; }, false},
        {"aux 2", [](ms::Transform& t) { t.auxInt2 = 1; }, false},
        {"reference path", [](ms::Transform& t) { t.referencePath = "/r"; }, false},
        {"variant added", [](ms::Transform& t) { t.variants.resize(1); }, false},
        {"identity and flags ignored",
         [](ms::Transform& t) {
             // Identity, order and flags take no part in equality.
             t.id = 9;
             t.path = "/other";
             t.order = 3;
             t.dataFlags = 1;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = ms::Transform::create();
        a->position = {0, 0, 0};
        a->rotation = {0, 0, 0, 1};
        a->scale = {1, 1, 1};
        // b starts as a clone of a, so the edit is the only difference.
        auto b = std::static_pointer_cast<ms::Transform>(a->clone());
        c.edit(*b);
        EXPECT_EQ(sameTransform(*a, *b), c.equal);

        auto d = ms::Transform::create();
        // diff succeeds and yields a delta that is unchanged exactly when a and b compare equal.
        EXPECT_TRUE(d->diff(*a, *b));
        EXPECT_EQ(d->isUnchanged(), c.equal);
        // The edited path and flags are cleared so that strip judges only the transform fields
        // against a.
        b->path.clear();
        b->dataFlags = 0;
        EXPECT_TRUE(b->strip(*a));
        EXPECT_EQ(b->isUnchanged(), c.equal);
    }
}

TEST(Entity, IsRootOnlyForTopLevelPaths) {
    const struct {
        const char* path;
        bool root;
    } cases[] = {{"/a", true}, {"/", true}, {"/a/b", false}, {"a", false}, {"", false}};
    for (const auto& c : cases) {
        auto e = ms::Entity::create();
        e->path = c.path;
        EXPECT_EQ(e->isRoot(), c.root) << '"' << c.path << '"';
    }
}

TEST(Transform, DeltaOperationsRefuseMismatchedOrFrozenEntities) {
    auto t = ms::Transform::create();
    t->path = "/t";
    t->position = {1, 1, 1};
    auto plain = ms::Entity::create();
    plain->path = "/t";
    // This snapshot shows afterwards that each refused call left t untouched.
    const std::string before = serialized(*t);

    EXPECT_FALSE(t->strip(*plain));
    EXPECT_FALSE(t->merge(*plain));
    EXPECT_FALSE(t->diff(*t, *plain));
    EXPECT_FALSE(t->lerp(*plain, *t, 0.5f));
    EXPECT_FALSE(t->canDiffWith(*plain));
    EXPECT_EQ(serialized(*t), before) << "a refused operation changes nothing";

    auto other = ms::Transform::create();
    EXPECT_TRUE(t->canDiffWith(*other));
    // With the frozen flag set, t refuses every delta operation even against another Transform.
    t->entityFlags = ms::Entity::kFrozen;
    EXPECT_FALSE(t->canDiffWith(*other));
    EXPECT_FALSE(t->diff(*other, *other));
    EXPECT_FALSE(t->lerp(*other, *other, 0.5f));
    EXPECT_FALSE(t->merge(*other));
    EXPECT_EQ(serialized(*t), before);
}

TEST(Transform, StripThenMergeRebuildsTheBase) {
    auto base = ms::Transform::create();
    base->path = "/node";
    base->position = {1, 2, 3};
    base->rotation = {0, 0, 0, 1};
    base->scale = {1, 1, 1};
    base->objectFlags = 5;
    base->auxInt1 = 1;
    base->auxInt2 = 2;
    base->referencePath = "/ref";
    base->variants.emplace_back("v", "x", 2);

    auto delta = std::static_pointer_cast<ms::Transform>(base->clone());
    // Stripping against an identical base removes every field, including the equal path.
    ASSERT_TRUE(delta->strip(*base));
    EXPECT_TRUE(delta->path.empty()) << "a path equal to the base's is stripped";
    EXPECT_TRUE(delta->isUnchanged());

    auto received = ms::Transform::create();
    // Presetting Unchanged makes merge fill the path and every field from the base while the flags
    // stay Unchanged.
    received->dataFlags = ms::Transform::Unchanged;
    ASSERT_TRUE(received->merge(*base));
    EXPECT_EQ(received->path, "/node");
    EXPECT_TRUE(sameTransform(*received, *base));
    EXPECT_EQ(received->dataFlags, ms::Transform::Unchanged);

    auto changed = ms::Transform::create();
    changed->path = "/mine";
    changed->position = {9, 9, 9};
    // A transform whose flags are not Unchanged keeps its own path and fields through the merge.
    ASSERT_TRUE(changed->merge(*base));
    EXPECT_EQ(changed->path, "/mine");
    EXPECT_EQ(changed->position, (mu::float3{9, 9, 9})) << "a changed transform keeps its fields";
}

TEST(Transform, LerpMixesPositionScaleAndRotationOnly) {
    auto a = ms::Transform::create();
    a->position = {0, 0, 0};
    a->rotation = {0, 0, 0, 1};
    a->scale = {1, 1, 1};
    auto b = ms::Transform::create();
    b->position = {2, 4, 8};
    b->rotation = {0, 0, 1, 0};
    b->scale = {3, 3, 3};
    b->objectFlags = 7;

    auto out = ms::Transform::create();
    // At t = 0.25, position is 0 + 0.25 × (2, 4, 8) = (0.5, 1, 2) and each scale is 1 + 0.25 × 2 =
    // 1.5. Rotation uses mu::slerp. objectFlags is not taken from b's 7.
    ASSERT_TRUE(out->lerp(*a, *b, 0.25f));
    EXPECT_EQ(out->position, (mu::float3{0.5f, 1, 2}));
    EXPECT_EQ(out->scale, (mu::float3{1.5f, 1.5f, 1.5f}));
    const mu::Quaternion expected = mu::slerp(a->rotation, b->rotation, 0.25f);
    EXPECT_EQ(out->rotation, expected);
    EXPECT_EQ(out->objectFlags, -1);
}

TEST(Transform, ChecksumCoversTheTransformFieldsOnly) {
    auto t = ms::Transform::create();
    t->position = {1, 2, 3};
    t->rotation = {0, 0, 0, 1};
    t->scale = {1, 1, 1};
    t->objectFlags = 2;
    t->referencePath = "/ref";
    const std::uint64_t sum = t->checksumTransform();
    // The sum is position, rotation and scale hashed over 12, 16 and 12 bytes, then objectFlags 2
    // and the two aux values added as plain numbers, then the reference path's 4 characters.
    const std::uint64_t expected =
        mu::dataChecksum(&t->position, 12) + mu::dataChecksum(&t->rotation, 16) +
        mu::dataChecksum(&t->scale, 12) + 2 + 0 + 0 + mu::dataChecksum("/ref", 4);
    EXPECT_EQ(sum, expected);

    t->id = 4;
    t->externalId = 5;
    t->path = "/else";
    t->variants.emplace_back("v", "x", 2);
    EXPECT_EQ(t->checksumTransform(), sum) << "path, ids and variants take no part";
    t->auxInt2 = 1;
    EXPECT_EQ(t->checksumTransform(), sum + 1);
    // objectFlags -1 is added as 0xFFFFFFFF, so the sum loses the old 2 and gains that value, on
    // top of the +1 from auxInt2.
    t->objectFlags = -1;
    EXPECT_EQ(t->checksumTransform(), sum + 1 - 2 + 0xFFFFFFFFull) << "zero-extended";
    // A plain Entity contributes no transform checksum, and hash stays 0 even on a filled
    // transform.
    EXPECT_EQ(ms::Entity::create()->checksumTransform(), 0u);
    EXPECT_EQ(t->hash(), 0u);
}

TEST(Transform, CloneCopiesEveryFieldAndViewsTheVariants) {
    auto t = ms::Transform::create();
    t->id = 1;
    t->path = "/a";
    t->entityFlags = 2;
    t->order = 9;
    t->position = {1, 2, 3};
    t->variants.emplace_back("v", "abc", 4);
    const auto copy = t->clone();
    ASSERT_EQ(copy->getType(), ms::Entity::TransformType);
    const auto& c = static_cast<const ms::Transform&>(*copy);
    EXPECT_EQ(c.id, 1);
    EXPECT_EQ(c.path, "/a");
    EXPECT_EQ(c.entityFlags, 2);
    EXPECT_EQ(c.order, 9);
    EXPECT_TRUE(sameTransform(c, *t));
    // The variant bytes are shared between original and clone rather than duplicated.
    EXPECT_EQ(c.variants[0].data.cdata(), t->variants[0].data.cdata()) << "bytes are shared";

    auto plain = ms::Entity::create();
    plain->id = 3;
    plain->path = "/p";
    plain->entityFlags = 1;
    // A plain Entity clones as EntityType, keeping its id, path and flags.
    const auto plainCopy = plain->clone();
    EXPECT_EQ(plainCopy->getType(), ms::Entity::EntityType);
    EXPECT_EQ(plainCopy->id, 3);
    EXPECT_EQ(plainCopy->path, "/p");
    EXPECT_EQ(plainCopy->entityFlags, 1);
}

TEST(Transform, ReleasedTransformComesBackCleared) {
    {
        auto t = ms::Transform::create();
        t->id = 5;
        t->path = "/gone";
        t->entityFlags = 3;
        t->dataFlags = 0;
        t->position = {1, 1, 1};
        t->order = 4;
        t->variants.resize(2);
    }
    // Whatever the released object held, a newly created transform must serialize like a fresh one
    // and carry no flags, no order and no variants.
    auto t = ms::Transform::create();
    t->path = "/a";
    EXPECT_EQ(serialized(*t), hex("01 00 00 00  ff ff ff ff  ff ff ff ff  02 00 00 00  2f 61 00 00"
                                  "  0e 00 00 00") +
                                  repeated(kInfinityWord, 10));
    EXPECT_EQ(t->entityFlags, 0);
    EXPECT_EQ(t->order, 0);
    EXPECT_TRUE(t->variants.empty());
}

TEST(Transform, DetachedVariantsOutliveTheBufferTheyWereReadFrom) {
    auto t = ms::Transform::create();
    // The length 8 includes the string's terminating NUL, which is why it is expected back below.
    t->variants.emplace_back("label", "payload", 8);
    t->updateDataFlags();
    const std::string bytes = serialized(*t);

    std::shared_ptr<ms::Entity> read;
    {
        auto buffer =
            std::make_unique<mu::MemoryStream>(std::vector<char>(bytes.begin(), bytes.end()));
        read = ms::Entity::create(*buffer);
        // detach is called while the buffer still exists. The variant must still read correctly
        // after the buffer is destroyed at the end of the scope.
        read->detach();
    }
    const auto& r = static_cast<const ms::Transform&>(*read);
    ASSERT_EQ(r.variants.size(), 1u);
    EXPECT_EQ(std::string(r.variants[0].data.cdata(), r.variants[0].data.size()),
              std::string("payload\0", 8));
}

TEST(Identifier, WritesPathThenId) {
    const ms::Identifier id("/a", 3);
    const std::string bytes = written([&](std::ostream& os) { id.serialize(os); });
    EXPECT_EQ(bytes, hex("02 00 00 00  2f 61 00 00  03 00 00 00"));
    ms::Identifier read;
    // A default Identifier's id is -1, the same value deletions of entities without an externalId
    // carry.
    EXPECT_EQ(read.id, -1);
    // Reading the written bytes back must give an Identifier equal to the original.
    read.deserialize(*openStream(StreamKind::Plain, bytes));
    EXPECT_EQ(read, id);
}

}  // namespace
