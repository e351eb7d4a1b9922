// A property record of a scene's property list; the session sends the "DCC_CONFIG" record,
// whose payload is a JSON text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "mu/CopyOnWriteArray.h"

namespace ms {

// Records come from their pool. A record going back keeps its fields for the next user to
// overwrite, except a payload borrowed from a stream buffer, which is dropped: nothing kept in
// the pool may view memory that is gone by the time the record is reused.
class PropertyInfo {
public:
    // Payload type codes; text is the only one this system produces.
    static constexpr std::int32_t String = 4;

    static std::shared_ptr<PropertyInfo> create();
    // A record from the pool, read from is.
    static std::shared_ptr<PropertyInfo> create(std::istream& is);

    // type String, payload = the n bytes (no terminating zero).
    void setString(const char* bytes, std::size_t n);

    void serialize(std::ostream& os) const;
    void deserialize(std::istream& is);

    std::string text0;
    std::string text1;
    std::string text2;
    std::string name;
    std::int32_t type = 0;
    std::int32_t intValue = 0;
    std::array<std::uint8_t, 8> value0{};
    std::array<std::uint8_t, 8> value1{};
    mu::CopyOnWriteArray<char> data;
};

void resetForPool(PropertyInfo& record);

}  // namespace ms
