// Material assignment keys: tolerance, hash and the export names materials keep.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <unordered_set>

#include "ConversionFixture.h"
#include "host/standin/Fixture.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/MaterialAssignmentKey.h"

using namespace orvel::conversion;
using orvel::testing::isTagged;
using orvel::testing::isUuidText;
namespace fixture = host::fixture;

namespace {

// Builds tag options from the given placement; only the U offset is required, so by default the V
// offset is 0 and both lengths are 1.
fixture::TextureTagOptions placed(double offsetU, double offsetV = 0.0, double lengthU = 1.0,
                                  double lengthV = 1.0) {
    fixture::TextureTagOptions options;
    options.offsetU = offsetU;
    options.offsetV = offsetV;
    options.lengthU = lengthU;
    options.lengthV = lengthV;
    return options;
}

float ulpsAbove(float value, int ulps) {
    // Moves a positive finite float by whole units in the last place by adding to its bit pattern;
    // for example, +8 gives the value eight representable steps above 0.3f, and -8 gives the one
    // eight steps below.
    return std::bit_cast<float>(std::bit_cast<std::int32_t>(value) + ulps);
}

class AssignmentKeys : public ::testing::Test {
protected:
    // The key of a new texture tag on the cube.
    MaterialAssignmentKey keyOf(const host::BaseMaterial* material,
                                const fixture::TextureTagOptions& options = {},
                                std::uint32_t generation = 0) {
        // Each call adds a new tag to the cube, so every key comes from its own tag even when the
        // options match.
        auto key = MakeMaterialAssignmentKey(*fixture::AddTextureTag(*cube_, material, options),
                                             generation);
        EXPECT_TRUE(key);
        // A failed key falls back to a default-constructed key so that the calling test keeps
        // running; the EXPECT above has already recorded the failure.
        return key.value_or(MaterialAssignmentKey{});
    }

    // Members are initialised in declaration order, so the conversion host exists before the
    // document, and the document exists before the material and cube added to it.
    orvel::testing::ConversionHost host_;
    std::unique_ptr<host::BaseDocument> doc_ = fixture::NewDocument("/scenes/shot.c4d");
    host::BaseMaterial* red_ = fixture::AddMaterial(*doc_, "Red");
    host::BaseObject* cube_ = fixture::AddPolygon(*doc_, "Cube", fixture::CubeMesh());
};

}  // namespace

TEST_F(AssignmentKeys, ValuesWithinEightUnitsInTheLastPlaceAreOneKey) {
    const float base = 0.3f;
    using Set = std::unordered_set<MaterialAssignmentKey, MaterialAssignmentKeyHash>;
    // Offsets of 7 ulps in either direction must merge into one key, while offsets of 8 must stay
    // separate, so the tolerance is strictly below eight.
    for (const int apart : {7, 8, -7, -8}) {
        SCOPED_TRACE(apart);
        const float other = ulpsAbove(base, apart);
        const bool same = std::abs(apart) < 8;
        // Each of the four tag fields is moved by itself, and the other three stay at the base
        // value.
        for (int field = 0; field < 4; ++field) {
            SCOPED_TRACE(field);
            const fixture::TextureTagOptions a = placed(base, base, base, base);
            fixture::TextureTagOptions b = a;
            double* values[] = {&b.offsetU, &b.offsetV, &b.lengthU, &b.lengthV};
            *values[field] = other;
            // A set of size 1 shows that equality and the hash agree on near values; a set of size
            // 2 shows the keys differ.
            const Set keys{keyOf(red_, a), keyOf(red_, b)};
            EXPECT_EQ(keys.size(), same ? 1u : 2u);
        }
    }
}

TEST_F(AssignmentKeys, OppositeSignsAndOtherMaterialsDiffer) {
    const auto positive = keyOf(red_, placed(1.0));
    const auto negative = keyOf(red_, placed(-1.0));
    EXPECT_FALSE(positive == negative);
    // Zero and negative zero compare equal as floats, yet they give different keys.
    EXPECT_FALSE(keyOf(red_, placed(0.0)) == keyOf(red_, placed(-0.0)));
    // A second material with the same name still gives another key, so the material itself, not
    // its name, takes part in equality.
    EXPECT_FALSE(keyOf(red_) == keyOf(fixture::AddMaterial(*doc_, "Red")));
    EXPECT_TRUE(keyOf(red_) == keyOf(red_));
}

TEST_F(AssignmentKeys, TagValuesAndTheirDefaults) {
    // Values beyond float range become the largest finite float of the same sign, not infinity.
    const auto key = keyOf(red_, placed(0.25, -1e300, 1e300, 2.0));
    EXPECT_EQ(key.material, red_);
    EXPECT_EQ(key.name, host::String("Red"));
    EXPECT_EQ(key.offsetU, 0.25f);
    EXPECT_EQ(key.offsetV, -std::numeric_limits<float>::max());
    EXPECT_EQ(key.lengthU, std::numeric_limits<float>::max());
    EXPECT_EQ(key.lengthV, 2.0f);

    // A tag whose placement is never set gives offsets of 0 and lengths of 1.
    host::TextureTag bare;
    bare.SetMaterial(red_);
    const auto defaults = MakeMaterialAssignmentKey(bare, 0);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->offsetU, 0.0f);
    EXPECT_EQ(defaults->offsetV, 0.0f);
    EXPECT_EQ(defaults->lengthU, 1.0f);
    EXPECT_EQ(defaults->lengthV, 1.0f);

    // A tag without a material yields no key.
    EXPECT_FALSE(MakeMaterialAssignmentKey(*fixture::AddTextureTag(*cube_, nullptr), 0));
}

TEST_F(AssignmentKeys, ExportNamesByGenerationAreStoredAndKept) {
    // Generation 0 gives a name tagged with the material's name, generation 1 gives UUID text, and
    // any other generation gives an empty name.
    const std::string first = MakeMaterialExportName("Red", 0).ToUtf8();
    EXPECT_TRUE(isTagged(first, "Red")) << first;
    const std::string second = MakeMaterialExportName("Red", 1).ToUtf8();
    EXPECT_TRUE(isUuidText(second)) << second;
    EXPECT_EQ(MakeMaterialExportName("Red", 2), host::String());

    const auto made = keyOf(red_);
    EXPECT_TRUE(isTagged(made.exportName.ToUtf8(), "Red"));
    // Making the key stores its export name on the material under LabelRecordId.
    EXPECT_EQ(red_->FindUniqueID(LabelRecordId), made.exportName.ToUtf8());
    // A second key, even of the other generation, reads the stored name.
    EXPECT_EQ(keyOf(red_, {}, 1).exportName, made.exportName);

    // Blue has no stored name yet, so its generation decides the form of its name.
    host::BaseMaterial* blue = fixture::AddMaterial(*doc_, "Blue");
    EXPECT_TRUE(isUuidText(keyOf(blue, {}, 1).exportName.ToUtf8()));
}

TEST_F(AssignmentKeys, StoredNameWithATrailingZeroByteReadsWithoutIt) {
    const char stored[] = "Red[9F00]";
    // The stored length counts the terminating zero, ten bytes in all, which the read strips.
    red_->AddUniqueID(LabelRecordId, stored, sizeof stored);  // with its zero byte
    EXPECT_EQ(keyOf(red_).exportName, host::String("Red[9F00]"));
}
