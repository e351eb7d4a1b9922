// Material conversion: the run over a sync's material assignments, the routines every material
// conversion shares, and the conversion of the host's standard material.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/Types.h"
#include "orvel/conversion/MaterialAssignmentKey.h"
#include "orvel/conversion/OrvelMaterial.h"
#include "orvel/conversion/TextureExport.h"

namespace orvel::conversion {

class ConverterSession;

// A material conversion: fills the record from the input's material. The result is for the
// conversion's own callers; the run goes on either way.
using MaterialAdapter = bool (*)(Orvel::OrvelMaterial& record, const AdapterInput& input);

// The conversion of a host material type; nullptr for a type without one (its record keeps the
// defaults). The table behind it lives in MaterialDispatch.cpp.
MaterialAdapter FindMaterialAdapter(std::int32_t materialType);

// One record per export name in session.materials (emptied first), of the session's material
// generation, filled by the conversion of the material's type. False for a generation other
// than 0 or 1 (records made so far stay).
bool ConvertMaterials(ConverterSession& session, const MaterialAssignmentSet& entries,
                      TextureExportContext* exportContext = nullptr);
// ConvertMaterials, then every record to the session's connector; false (nothing written) when
// the conversion fails.
bool ConvertAndWriteMaterials(ConverterSession& session, const MaterialAssignmentSet& entries);
// ConvertMaterials, then the first-generation XML of every record appended to out.
bool WriteMaterialsXml(std::u16string& out, ConverterSession& session,
                       const MaterialAssignmentSet& entries,
                       TextureExportContext* exportContext = nullptr);
// Destroys the session's converted records.
void ClearConvertedMaterials(ConverterSession& session);

// Clears the record's textures; false without a host material; else sets displayName to the
// material's name and name to its export name.
bool InitMaterialRecord(Orvel::OrvelMaterial& record, const AdapterInput& input);
// "#RRGGBB": each component times 255, truncated toward zero, at most 255; a negative or NaN
// component gives "00".
std::u16string ColorToHex(const host::Vector& colour);
// As ColorToHex, with each component rounded half up.
std::u16string ColorToHexRounded(const host::Vector& colour);
// Sets text to "#FFFFFF".
void SetWhiteHex(std::u16string& text);
// Appends the conversion's kind ("standard", ...) to the statistics list "dccmaterial_type".
void RecordMaterialKind(ConverterSession& session, std::string_view kind);
// The mean of a colour's components, as the conversions take it.
inline double ColorMean(const host::Vector& colour) {
    return (colour.y + colour.x + colour.z) * 0.3333333333333333;
}
// A host real as a record's float: saturated at the float range; NaN gives 0.
float ToRecordFloat(double value);

// The host's standard material, channel by channel: colour, luminance, transparency, the first
// reflectance layer's roughness, specular and metallic, bump, normal and alpha.
bool StandardMaterialAdapter(Orvel::OrvelMaterial& record, const AdapterInput& input);
// The host's standard material type (5703), whichever way its material is built.
bool ConvertHostMaterial(Orvel::OrvelMaterial& record, const AdapterInput& input);

}  // namespace orvel::conversion
