// Entities: bags of named, typed parameters for everything the renderer receives that is not
// geometry (lights, the scene and scene-info entities, materials, camera animations).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvel::connector {

// What an EntityParameter's bytes hold; no other value is ever stored.
enum EntityParameterKind : std::int32_t {
    IntParameter = 1,     // int32 values
    FloatParameter = 2,   // float values
    DoubleParameter = 3,  // double values (key-frame groups)
    StringParameter = 4,  // UTF-16 text including its terminating zero unit
};

// One named parameter: its values back to back in little-endian layout.
struct EntityParameter {
    std::int32_t kind = 0;
    std::u16string name;
    std::vector<char> data;

    // Elements held, from the kind's width; a text counts its terminating zero unit.
    std::size_t count() const;

    // The element at index (below count) as the kind's element type T.
    template <typename T>
    T element(std::size_t index) const {
        T value;
        std::memcpy(&value, data.data() + index * sizeof(T), sizeof(T));
        return value;
    }

    // A text parameter's text up to its zero unit; a text stored without one ends with its data.
    std::u16string text() const;
};

// Key of a parameter: 64-bit FNV-1a over the name's UTF-16 units, low byte first, no
// terminator. Names with equal keys address the same parameter.
std::uint64_t entityKeyHash(std::u16string_view name);

struct NamedEntity;

// The parameter store. A setter overwrites the parameter with the same key whatever its kind
// was, and keeps the name it was first created with.
class OrvelEntity {
public:
    using ParameterMap = std::unordered_map<std::uint64_t, EntityParameter>;

    void setIntParameter(const std::u16string& name, const std::int32_t* value);
    void setFloatParameter(const std::u16string& name, const float* value);
    void setFloatArrayParameter(const std::u16string& name, const float* values, std::size_t count);
    // count includes the terminating zero unit the callers pass along.
    void setStringParameter(const std::u16string& name, const char16_t* text, std::size_t count);
    void setDoubleArrayParameter(const std::u16string& name, const double* values,
                                 std::size_t count);

    const ParameterMap& parameters() const { return parameters_; }

    // The parameters as JSON members, plus "model_file_path" for a named entity; null when
    // there is nothing to write.
    static nlohmann::json parametersToJson(const NamedEntity& entity);

protected:
    // Adds one member per parameter to json: a single element as a scalar, several as an
    // array, none as no member; texts as strings.
    void addParameterMembers(nlohmann::json& json) const;

    ParameterMap parameters_;

private:
    void setParameter(const std::u16string& name, std::int32_t kind, const void* bytes,
                      std::size_t size);
};

// Entity addressed by name through the facade: the scene and scene-info entities (name = the
// scene name), lights (empty name) and the third entity.
struct NamedEntity : OrvelEntity {
    std::u16string name;
};

}  // namespace orvel::connector
