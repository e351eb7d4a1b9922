// Typed values: setters, equality and their wire form.
#include "ms/Variant.h"

#include <cstring>

#include "ms/Serialization.h"

namespace ms {

Variant::Variant(const char* valueName, const char* bytes, std::size_t n) : name(valueName) {
    setString(bytes, n);
}

void Variant::setBytes(std::int32_t newType, const void* bytes, std::size_t n) {
    type = newType;
    data.assign(static_cast<const char*>(bytes), n);
}

void Variant::setString(const char* bytes, std::size_t n) {
    setBytes(String, bytes, n);
}

void Variant::setInt(std::int32_t value) {
    setBytes(Int, &value, sizeof value);
}

void Variant::setFloat(float value) {
    setBytes(Float, &value, sizeof value);
}

void Variant::setFloat4(const mu::float3& value) {
    const mu::float4 v{value.x, value.y, value.z, 0.0f};
    setBytes(Float4, &v, sizeof v);
}

void Variant::serialize(std::ostream& os) const {
    write(os, name);
    write(os, type);
    write(os, data);
}

void Variant::deserialize(std::istream& is) {
    read(is, name);
    read(is, type);
    read(is, data);
}

bool operator==(const Variant& a, const Variant& b) {
    // Empty arrays may hold no address at all, which the byte comparison must not be given.
    return a.name == b.name && a.type == b.type && a.data.size() == b.data.size() &&
           (a.data.empty() || a.data == b.data);
}

}  // namespace ms
