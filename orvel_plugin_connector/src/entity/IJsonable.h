// Interface of records that write themselves as JSON for the renderer.
#pragma once

#include <nlohmann/json.hpp>

namespace orvel::connector {

class IJsonable {
public:
    virtual ~IJsonable() = default;
    virtual nlohmann::json toJson() const = 0;

protected:
    IJsonable() = default;
    IJsonable(const IJsonable&) = default;
    IJsonable& operator=(const IJsonable&) = default;
};

}  // namespace orvel::connector
