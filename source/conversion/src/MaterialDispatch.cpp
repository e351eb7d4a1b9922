// The run over a sync's material assignments: one record per export name, converted by the
// conversion of its material's type, then handed to the connector or written as XML.
#include <cmath>
#include <cstdio>
#include <limits>

#include "host/Plugins.h"
#include "host/TextConvert.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/MaterialConversion.h"
#include "orvel/conversion/RedshiftMaterialAdapter.h"

namespace orvel::conversion {
namespace {

struct MaterialAdapterRow {
    std::int32_t materialType;
    // The conversion run on a record whose material has the matching host type.
    MaterialAdapter convert;
};

// The conversion of each host material type. The Octane (1029501) and Corona (1032100, 1035372)
// materials take their rows here with their conversions; until then their records keep the
// defaults.
constexpr MaterialAdapterRow MaterialAdapters[] = {
    {host::Mmaterial, ConvertHostMaterial},
    {RedshiftMaterialType, RedshiftMaterialAdapter::ConvertLegacyGraph},
};

// Picks the record class from the material version; any other version gives nullptr, which makes
// ConvertMaterials stop and return false.
std::unique_ptr<Orvel::OrvelMaterial> makeRecord(std::uint32_t materialVersion) {
    switch (materialVersion) {
        case 0:
            return std::make_unique<Orvel::OrvelMaterialV1>();
        case 1:
            return std::make_unique<Orvel::OrvelMaterialV2>();
        default:
            return nullptr;
    }
}

// Two hexadecimal digits of a component already scaled to 0..255: truncated toward zero, at
// most 255; below 0 and NaN give 0.
void appendHexByte(std::u16string& out, double scaled) {
    int value = 0;
    if (scaled > 0.0)
        value = scaled >= 255.0 ? 255 : static_cast<int>(scaled);
    constexpr char16_t digits[] = u"0123456789ABCDEF";
    // value is at most 255, so both the high and the low four bits index inside the sixteen
    // digits.
    out += digits[value >> 4];
    out += digits[value & 0xF];
}

// With rounding 0 a component is truncated, and with 0.5 it is rounded half up: 0.5 scales to
// 127.5, giving "7F" truncated and "80" rounded.
std::u16string hexText(const host::Vector& colour, double rounding) {
    std::u16string text = u"#";
    appendHexByte(text, colour.x * 255.0 + rounding);
    appendHexByte(text, colour.y * 255.0 + rounding);
    appendHexByte(text, colour.z * 255.0 + rounding);
    return text;
}

}  // namespace

MaterialAdapter FindMaterialAdapter(std::int32_t materialType) {
    // A linear search over the table; a type without a row gives nullptr, and its record keeps the
    // defaults.
    for (const MaterialAdapterRow& row : MaterialAdapters) {
        if (row.materialType == materialType)
            return row.convert;
    }
    return nullptr;
}

bool ConvertMaterials(ConverterSession& session, const MaterialAssignmentSet& entries,
                      TextureExportContext* exportContext) {
    // Cleared first, so session.materials holds only the records made in this run.
    session.materials.clear();
    for (const MaterialAssignmentKey& entry : entries) {
        host::StatusSetSpin();
        host::StatusSetText("Export Material: " + entry.name);
        // Assignments that share an export name share one record, for example one material used
        // with two tilings. The adapter then runs on that record once for each assignment.
        auto found = session.materials.find(entry.exportName);
        if (found == session.materials.end()) {
            std::unique_ptr<Orvel::OrvelMaterial> record = makeRecord(session.materialVersion);
            // Returning here leaves the records made so far in session.materials.
            if (!record)
                return false;
            found = session.materials.emplace(entry.exportName, std::move(record)).first;
        }
        const MaterialAdapter convert =
            FindMaterialAdapter(entry.material != nullptr ? entry.material->GetType() : 0);
        if (convert != nullptr)
            convert(*found->second, AdapterInput{&session, &entry, exportContext});
    }
    return true;
}

bool ConvertAndWriteMaterials(ConverterSession& session, const MaterialAssignmentSet& entries) {
    // Nothing goes to the connector unless every record could be created.
    if (!ConvertMaterials(session, entries))
        return false;
    for (const auto& [exportName, record] : session.materials)
        record->writeToConnector(session);
    return true;
}

bool WriteMaterialsXml(std::u16string& out, ConverterSession& session,
                       const MaterialAssignmentSet& entries, TextureExportContext* exportContext) {
    if (!ConvertMaterials(session, entries, exportContext))
        return false;
    // Records are written in the map's iteration order, one XML text each.
    for (const auto& [exportName, record] : session.materials)
        Orvel::WriteMaterialXmlText(out, *record);
    return true;
}

void ClearConvertedMaterials(ConverterSession& session) {
    session.materials.clear();
}

bool InitMaterialRecord(Orvel::OrvelMaterial& record, const AdapterInput& input) {
    // The textures are cleared before the null check, so a record is reset even when this returns
    // false.
    Orvel::ClearTextures(record);
    if (input.entry == nullptr || input.entry->material == nullptr)
        return false;
    // The material's host name becomes the display name, and the export name becomes the record's
    // name.
    record.displayName = host::ToWString(input.entry->name);
    record.name = host::ToWString(input.entry->exportName);
    return true;
}

std::u16string ColorToHex(const host::Vector& colour) {
    return hexText(colour, 0.0);
}

std::u16string ColorToHexRounded(const host::Vector& colour) {
    return hexText(colour, 0.5);
}

void SetWhiteHex(std::u16string& text) {
    text = u"#FFFFFF";
}

void RecordMaterialKind(ConverterSession& session, std::string_view kind) {
    // Each call appends the kind under the "dccmaterial_type" statistic key.
    session.appendToStatistic("dccmaterial_type", std::string(kind));
}

float ToRecordFloat(double value) {
    constexpr double limit = std::numeric_limits<float>::max();
    // Values beyond float range saturate at the largest float of the same sign, so 1e40 gives the
    // largest float; other values are simply cast.
    if (value >= limit)
        return std::numeric_limits<float>::max();
    if (value <= -limit)
        return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

}  // namespace orvel::conversion
