// A named value whose type is known only at run time: material parameters and a transform's
// extra values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "mu/CopyOnWriteArray.h"
#include "mu/Vector.h"

namespace ms {

// name, int32 type code, and the value's bytes. A copy views the source's bytes until it is
// changed, so the source's bytes must stay alive and unchanged meanwhile; a variant read from a
// mu::MemoryStream views that stream's buffer in the same way.
class Variant {
public:
    // Type codes on the wire; 4 and 5 are never produced but are carried when read.
    enum Type : std::int32_t {
        None = 0,
        Int = 1,
        Float = 2,
        Float4 = 3,
        String = 6,
    };

    Variant() = default;
    // A text value: the n bytes as given (callers include the terminating zero byte).
    Variant(const char* valueName, const char* bytes, std::size_t n);

    void setString(const char* bytes, std::size_t n);
    void setInt(std::int32_t value);
    void setFloat(float value);
    // x, y, z, then 0.
    void setFloat4(const mu::float3& value);

    void serialize(std::ostream& os) const;
    void deserialize(std::istream& is);

    friend bool operator==(const Variant& a, const Variant& b);

    std::string name;
    std::int32_t type = None;
    mu::CopyOnWriteArray<char> data;

private:
    void setBytes(std::int32_t newType, const void* bytes, std::size_t n);
};

}  // namespace ms
