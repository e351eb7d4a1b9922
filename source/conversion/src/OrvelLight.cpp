// Light and light-group records: the per-type rules that read a host light, and the two
// writers of each record.
#include "orvel/conversion/OrvelLight.h"

#include <string>

#include "WideXml.h"
#include "host/TextConvert.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/Lights.h"
#include "orvel/conversion/MaterialConversion.h"

namespace Orvel {
namespace {

using orvel::conversion::ToRecordFloat;
using PluginConnector = orvel::connector::PluginConnector;

// Reads three kinds of host light into an OrvelLight record and writes light and light-group
// records in two forms. The constructor finds the LightRule for the light's object type and fills
// the 12-number transform, type, area size, brightness and colour. rendererMatrix turns that
// transform into the renderer's 16-number matrix, which both light writers use. The XML writers
// append elements to the given stream. The JSON writers leave the stream untouched and register
// records and properties through the plug-in connector instead.
struct TypeValue {
    host::Int32 value;
    std::int32_t type;
};

// How one host light type reads: its light-type switch (values not listed are point lights),
// area size, brightness (the parameter times the factor, or the factor alone without one) and
// colour; a power tag, where the type knows one, replaces brightness and colour.
struct LightRule {
    // Matched against the light's GetType by ruleOf.
    host::Int32 objectType;
    host::Int32 typeParameter;
    std::array<TypeValue, 3> types;
    host::Int32 sizeXParameter;
    host::Int32 sizeYParameter;
    host::Int32 brightnessParameter;
    double brightnessFactor;
    host::Int32 colourParameter;
    // 0 means the type has no power tag, so the constructor skips the tag lookup.
    host::Int32 powerTag = 0;
    host::Int32 powerParameter = 0;
    double powerFactor = 0.0;
};

// The last row has no brightness parameter, so its lights always get the factor alone, a
// brightness of 300. Only the first row has a power tag.
constexpr LightRule LightRules[] = {
    {.objectType = host::Olight,
     .typeParameter = 90002,
     .types = {{{0, LightPoint}, {1, LightSpot}, {8, LightArea}}},
     .sizeXParameter = 100010,
     .sizeYParameter = 100011,
     .brightnessParameter = 90001,
     .brightnessFactor = 300.0,
     .colourParameter = 90000,
     .powerTag = host::Toctanelight,
     .powerParameter = 1151,
     .powerFactor = 3.0},
    {.objectType = host::Ocoronalight,
     .typeParameter = 6010,
     .types = {{{0, LightArea}, {1, LightSpot}, {2, LightPoint}}},
     .sizeXParameter = 6032,
     .sizeYParameter = 6033,
     .brightnessParameter = 6127,
     .brightnessFactor = 1.0,
     .colourParameter = 6111},
    {.objectType = host::Orslight,
     .typeParameter = 10000,
     .types = {{{1, LightPoint}, {2, LightSpot}, {3, LightArea}}},
     .sizeXParameter = 11016,
     .sizeYParameter = 11017,
     .brightnessParameter = 0,
     .brightnessFactor = 300.0,
     .colourParameter = 11000},
};

// A linear search that returns the first matching row. For any other object type the constructor
// stops after the transform, and the other fields keep the values they had before.
const LightRule* ruleOf(host::Int32 objectType) {
    for (const LightRule& rule : LightRules) {
        if (rule.objectType == objectType)
            return &rule;
    }
    return nullptr;
}

double real(const host::BaseList2D& node, host::Int32 id) {
    return node.GetParameterData(id).GetFloat();
}

// to_string yields only ASCII digits and a minus sign, so widening each char to one char16_t keeps
// the text, for example -12 becomes u"-12".
std::u16string decimal(std::int64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The 16 numbers; the constant column is written as the renderer has always read it.
void appendMatrix(std::u16string& out, const std::array<double, 16>& m) {
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (i != 0)
            out += u',';
        // Indices 3, 7, 11 and 15 ignore m and are written as 0.0, 0.0, 0.0 and 1.0.
        if (i % 4 == 3)
            out += i == 15 ? u"1.0" : u"0.0";
        else
            detail::appendNumber(out, m[i]);
    }
}

// The content goes in as given, so callers escape the name before passing it.
void appendElement(std::u16string& out, std::u16string_view tag, std::u16string_view content) {
    out.append(u"<").append(tag).append(u">");
    out.append(content);
    out.append(u"</").append(tag).append(u">");
}

}  // namespace

OrvelLight::OrvelLight(std::int32_t group, const host::BaseObject& placing,
                       const host::BaseObject& light, double unitScale,
                       orvel::conversion::RendererVersionNumber rendererVersion)
    : groupId(group),
      id(host::PointerToHexId(placing.GetGUID())),
      name(host::ToWString(light.GetName())),
      path(u"Lights/" + id) {
    // transform holds the offset at 0..2, then v1, v2 and v3 at 3..11. Every component is scaled,
    // the axis vectors included.
    const host::Matrix m = placing.GetMg();
    const host::Vector rows[] = {m.off, m.v1, m.v2, m.v3};
    for (std::size_t i = 0; i < 4; ++i) {
        transform[3 * i] = rows[i].x * unitScale;
        transform[3 * i + 1] = rows[i].y * unitScale;
        transform[3 * i + 2] = rows[i].z * unitScale;
    }

    const LightRule* rule = ruleOf(light.GetType());
    if (rule == nullptr)
        return;
    const host::Int32 switchValue = light.GetParameterData(rule->typeParameter).GetInt32();
    // If several entries matched, the last one would win. With no match, type stays as it was.
    for (const TypeValue& entry : rule->types) {
        if (entry.value == switchValue)
            type = entry.type;
    }
    if (type == LightArea) {
        // Renderers from 2.7 take the area in millimetres.
        const double sizeScale =
            rendererVersion < orvel::conversion::JsonLightsVersion ? 1.0 : unitScale * 10.0;
        sizeX = real(light, rule->sizeXParameter) * sizeScale;
        sizeY = real(light, rule->sizeYParameter) * sizeScale;
    }
    const host::BaseTag* power = rule->powerTag != 0 ? light.GetTag(rule->powerTag) : nullptr;
    // A power tag decides the brightness alone, for example 10 × 3 = 30. The early return leaves
    // the colour unset.
    if (power != nullptr) {
        brightness = real(*power, rule->powerParameter) * rule->powerFactor;
        return;
    }
    // For the first row, a parameter of 1.0 gives 1.0 × 300 = 300.
    brightness = rule->brightnessParameter != 0
                     ? real(light, rule->brightnessParameter) * rule->brightnessFactor
                     : rule->brightnessFactor;
    const host::Vector colour = light.GetParameterData(rule->colourParameter).GetVector();
    // Each host channel is scaled to 0..255, so (1, 0.5, 0) becomes (255, 127.5, 0).
    color = {ToRecordFloat(colour.x * 255.0), ToRecordFloat(colour.y * 255.0),
             ToRecordFloat(colour.z * 255.0)};
}

std::array<double, 16> OrvelLight::rendererMatrix() const {
    const auto& t = transform;
    // Each host row is reordered as (z, x, y). v1 and v2 form the first two rows, v3 is negated
    // into the third, and the offset is last, with the constant column 0, 0, 0, 1.
    return {t[5],   t[3],  t[4],   0.0, t[8], t[6], t[7], 0.0,
            -t[11], -t[9], -t[10], 0.0, t[2], t[0], t[1], 1.0};
}

void OrvelLightXML::write(std::u16string& stream, ConverterSession& session) const {
    orvel::conversion::RecordLightType(session, type);
    std::u16string escapedName;
    detail::appendEscaped(escapedName, name);
    std::u16string matrix;
    appendMatrix(matrix, rendererMatrix());
    std::u16string number;
    // All numbers share one buffer. Each returned reference is appended by appendElement before
    // the next call clears the buffer.
    const auto numberText = [&number](double value) -> const std::u16string& {
        number.clear();
        detail::appendNumber(number, value);
        return number;
    };

    stream += u"<LightSource>";
    appendElement(stream, u"UpdateMode", u"0");
    appendElement(stream, u"LightId", id);
    appendElement(stream, u"ParentGroupId", decimal(groupId));
    appendElement(stream, u"LightName", escapedName);
    appendElement(stream, u"Transform", matrix);
    appendElement(stream, u"type", decimal(type));
    appendElement(stream, u"SizeX", numberText(sizeX));
    appendElement(stream, u"SizeY", numberText(sizeY));
    appendElement(stream, u"Brightness", numberText(brightness));
    stream += u"</LightSource>";
}

void OrvelLightJSON::write(std::u16string& /*stream*/, ConverterSession& session) const {
    using orvel::connector::OBJECT_LIGHT;
    orvel::conversion::RecordLightType(session, type);
    session.addToStatistic("light_number", 1);

    PluginConnector* conn = session.connector.get();
    // The key joins the hex id and the group number, so the same placing object in two groups gets
    // two keys. For example, id u"1f" in group 4 gives u"1f4".
    const std::u16string entity = id + decimal(groupId);
    const char16_t* light = entity.c_str();
    PluginConnector::addLight(conn, light);
    // The properties below are set on the key that addLight was just given.
    PluginConnector::setStringProperty(conn, OBJECT_LIGHT, light, u"id", light);
    PluginConnector::setStringProperty(conn, OBJECT_LIGHT, light, u"path", path.c_str());
    PluginConnector::setStringProperty(conn, OBJECT_LIGHT, light, u"light_name", name.c_str());
    PluginConnector::setStringProperty(conn, OBJECT_LIGHT, light, u"group_id",
                                       decimal(groupId).c_str());
    orvel::connector::setIntProperty(conn, OBJECT_LIGHT, light, u"type", type);
    orvel::connector::setFloatProperty(conn, OBJECT_LIGHT, light, u"brightness",
                                       ToRecordFloat(brightness));
    orvel::connector::setFloatProperty(conn, OBJECT_LIGHT, light, u"size_x", ToRecordFloat(sizeX));
    orvel::connector::setFloatProperty(conn, OBJECT_LIGHT, light, u"size_y", ToRecordFloat(sizeY));
    // Set to 1 for every light.
    orvel::connector::setIntProperty(conn, OBJECT_LIGHT, light, u"visible_in_reflection", 1);
    std::array<float, 16> matrix{};
    const std::array<double, 16> m = rendererMatrix();
    // The double matrix is narrowed element by element to the float array the connector takes.
    for (std::size_t i = 0; i < m.size(); ++i)
        matrix[i] = ToRecordFloat(m[i]);
    PluginConnector::setFloatArrayProperty(conn, OBJECT_LIGHT, light, u"transform", matrix.data(),
                                           matrix.size());
    PluginConnector::setFloatArrayProperty(conn, OBJECT_LIGHT, light, u"light_color", color.data(),
                                           color.size());
}

void OrvelLightGroupXML::write(std::u16string& stream, ConverterSession& /*session*/) const {
    std::u16string escapedName;
    detail::appendEscaped(escapedName, name);
    stream += u"<LightGroup>";
    appendElement(stream, u"GroupId", decimal(id));
    // A group without a parent writes an empty ParentGroupId element rather than leaving it out.
    appendElement(stream, u"ParentGroupId", parentId == NoParentGroup ? u"" : decimal(parentId));
    appendElement(stream, u"GroupName", escapedName);
    stream += u"</LightGroup>";
}

void OrvelLightGroupJSON::write(std::u16string& /*stream*/, ConverterSession& session) const {
    // The group's number is sent as decimal text, the same form the light records use in their
    // group_id and keys.
    PluginConnector::addLightGroup(session.connector.get(), decimal(id).c_str(), name.c_str());
}

}  // namespace Orvel
