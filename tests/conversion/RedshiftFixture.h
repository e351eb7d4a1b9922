// Fixtures for the Redshift material tests: a material "Red" converted alone through
// ConvertMaterials (second generation), and the record fields a table row expects.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TextureFixture.h"
#include "orvel/conversion/MaterialConversion.h"
#include "orvel/conversion/OrvelTexture.h"
#include "orvel/conversion/RedshiftMaterialAdapter.h"

namespace orvel::testing {

// The fields a row names; the others are not checked. Slot textures are always checked, by
// their slots in order.
struct ExpectedRecord {
    std::optional<std::u16string> diffuseColor{};
    std::optional<std::u16string> emissiveColor{};
    std::optional<float> emissiveStrength{};
    std::optional<bool> emissiveSwitch{};
    std::optional<float> specular{};
    std::optional<float> roughness{};
    std::optional<float> metallic{};
    std::optional<float> opacity{};
    std::optional<float> ior{};
    std::optional<float> bumpAmount{};
    std::optional<std::int32_t> materialType{};
    std::vector<Orvel::TextureSlot> slots{};
    // Whether each texture is inverted, when the row says.
    std::vector<bool> inverted{};
};

inline void expectRecord(const Orvel::OrvelMaterial& record, const ExpectedRecord& e) {
    auto check = [](const auto& expected, const auto& actual, const char* field) {
        if (expected) {
            EXPECT_EQ(actual, *expected) << field;
        }
    };
    check(e.diffuseColor, record.diffuseColor, "diffuseColor");
    check(e.emissiveColor, record.emissiveColor, "emissiveColor");
    check(e.emissiveStrength, record.emissiveStrength, "emissiveStrength");
    check(e.emissiveSwitch, record.emissiveSwitch, "emissiveSwitch");
    check(e.specular, record.specular, "specular");
    check(e.roughness, record.roughness, "roughness");
    check(e.metallic, record.metallic, "metallic");
    check(e.opacity, record.opacity, "opacity");
    check(e.ior, record.ior, "ior");
    check(e.bumpAmount, record.bumpAmount, "bumpAmount");
    check(e.materialType, record.materialType, "materialType");
    std::vector<std::u16string> expectedSlots;
    for (const Orvel::TextureSlot slot : e.slots)
        expectedSlots.emplace_back(Orvel::texture_t::createV2SlotTexture(slot, u"")->slotName);
    std::vector<std::u16string> slots;
    std::vector<bool> inverted;
    for (const auto& texture : record.textures) {
        slots.emplace_back(texture->slotName);
        inverted.push_back(texture->isInverted);
    }
    EXPECT_EQ(slots, expectedSlots);
    if (!e.inverted.empty()) {
        EXPECT_EQ(inverted, e.inverted);
    }
}

// A material "Red" of the document, converted alone by the run over a sync's assignments.
class RedshiftTest : public TextureTest {
protected:
    // A new material "Red" (export name "Red") of the type.
    conversion::MaterialAssignmentKey& newMaterial(std::int32_t type) {
        return addEntry("Red", "Red", type);
    }

    // The record ConvertMaterials makes of the entry.
    const Orvel::OrvelMaterial& convert(const conversion::MaterialAssignmentKey& entry) {
        const conversion::MaterialAssignmentSet entries{entry};
        EXPECT_TRUE(conversion::ConvertMaterials(session_, entries));
        return *session_.materials.at("Red");
    }

    // The kinds the conversions recorded.
    std::vector<std::string> recordedKinds() const {
        auto it = session_.statistics.find("dccmaterial_type");
        if (it == session_.statistics.end())
            return {};
        return std::get<std::vector<std::string>>(it->second);
    }

    // wood.png in the document folder.
    std::filesystem::path wood_ = picture("wood.png", {200, 100, 50});
};

}  // namespace orvel::testing
