// The entity parameter store and its JSON members.
#include "entity/OrvelEntity.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "files/FileUtils.h"

namespace orvel::connector {
namespace {

// The element reader copies stored bytes straight into a native value, so the bytes read back as
// the values written only when the native order matches the stored one.
static_assert(std::endian::native == std::endian::little,
              "parameter bytes are stored in the machine's layout, which must be little-endian");

constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// One element as a scalar member, several as an array member, none as no member. Stored is
// the element type, Written the JSON number type (floats are widened to double).
template <typename Stored, typename Written>
void addNumberMember(nlohmann::json& json, const std::string& key, const EntityParameter& p) {
    // The element count comes from the kind's width. For example, a FloatParameter of 12 bytes
    // gives 3, written as an array of three doubles, and one of 4 bytes gives a scalar. Zero
    // elements leave json untouched, so a member already under key survives.
    const std::size_t count = p.count();
    if (count == 1) {
        json[key] = static_cast<Written>(p.element<Stored>(0));
    } else if (count > 1) {
        nlohmann::json values = nlohmann::json::array();
        for (std::size_t i = 0; i < count; ++i) {
            values.push_back(static_cast<Written>(p.element<Stored>(i)));
        }
        json[key] = std::move(values);
    }
}

}  // namespace

std::size_t EntityParameter::count() const {
    switch (kind) {
        case IntParameter:
        case FloatParameter:
            // Integer division drops any trailing partial element; for example, 10 bytes of
            // IntParameter count as 2. An unknown kind counts 0.
            return data.size() / 4;
        case DoubleParameter:
            return data.size() / 8;
        case StringParameter:
            return data.size() / 2;
        default:
            return 0;
    }
}

std::u16string EntityParameter::text() const {
    std::u16string units(count(), u'\0');
    if (!units.empty())
        std::memcpy(units.data(), data.data(), units.size() * sizeof(char16_t));
    // find yields npos when no zero unit is stored, and min then keeps every unit. For example,
    // units "ab\0" become "ab".
    units.resize(std::min(units.size(), units.find(u'\0')));
    return units;
}

std::uint64_t entityKeyHash(std::u16string_view name) {
    std::uint64_t hash = kFnvOffsetBasis;
    for (const char16_t unit : name) {
        // Each UTF-16 unit feeds two bytes, low first, so u'A' feeds 0x41 and then 0x00. Each byte
        // is XORed in before the multiply.
        for (const unsigned byte : {unit & 0xFFu, (unit >> 8) & 0xFFu}) {
            hash = (hash ^ byte) * kFnvPrime;
        }
    }
    return hash;
}

void OrvelEntity::setParameter(const std::u16string& name, std::int32_t kind, const void* bytes,
                               std::size_t size) {
    // The map is keyed by hash alone, so two different names with equal hashes update the same
    // entry.
    const auto key = entityKeyHash(name);
    auto it = parameters_.find(key);
    if (it == parameters_.end()) {
        it = parameters_.emplace(key, EntityParameter{kind, name, {}}).first;
    }
    EntityParameter& parameter = it->second;
    // The kind is replaced on every set; for example, a float parameter set again as a string
    // becomes a string parameter.
    parameter.kind = kind;
    parameter.data.resize(size);
    // Zero bytes skip memcpy, since bytes may be null when count is 0 and memcpy needs valid
    // pointers even then. The data is left empty.
    if (size > 0)
        std::memcpy(parameter.data.data(), bytes, size);
}

void OrvelEntity::setIntParameter(const std::u16string& name, const std::int32_t* value) {
    setParameter(name, IntParameter, value, sizeof(std::int32_t));
}

void OrvelEntity::setFloatParameter(const std::u16string& name, const float* value) {
    setParameter(name, FloatParameter, value, sizeof(float));
}

void OrvelEntity::setFloatArrayParameter(const std::u16string& name, const float* values,
                                         std::size_t count) {
    setParameter(name, FloatParameter, values, count * sizeof(float));
}

void OrvelEntity::setStringParameter(const std::u16string& name, const char16_t* text,
                                     std::size_t count) {
    setParameter(name, StringParameter, text, count * sizeof(char16_t));
}

void OrvelEntity::setDoubleArrayParameter(const std::u16string& name, const double* values,
                                          std::size_t count) {
    setParameter(name, DoubleParameter, values, count * sizeof(double));
}

void OrvelEntity::addParameterMembers(nlohmann::json& json) const {
    // nlohmann::json objects keep members sorted by key, so the unordered map's iteration order
    // does not reach the output.
    for (const auto& [key, parameter] : parameters_) {
        const std::string member = wideToUtf8(parameter.name);
        switch (parameter.kind) {
            case IntParameter:
                addNumberMember<std::int32_t, std::int32_t>(json, member, parameter);
                break;
            case FloatParameter:
                addNumberMember<float, double>(json, member, parameter);
                break;
            case DoubleParameter:
                addNumberMember<double, double>(json, member, parameter);
                break;
            case StringParameter:
                // Written through text(), so the terminating zero unit never appears in the JSON
                // string.
                json[member] = wideToUtf8(parameter.text());
                break;
            default:
                break;
        }
    }
}

nlohmann::json OrvelEntity::parametersToJson(const NamedEntity& entity) {
    // The value starts as null, and operator[] turns it into an object on the first member. With
    // no members and no name it stays null.
    nlohmann::json json;
    entity.addParameterMembers(json);
    // Added after the parameters, so this overwrites a parameter that is itself named
    // "model_file_path".
    if (!entity.name.empty())
        json["model_file_path"] = wideToUtf8(entity.name);
    return json;
}

}  // namespace orvel::connector
