// Reading a host node's parameters as the material conversions take them.
#pragma once

#include "host/BaseMaterial.h"

namespace orvel::conversion::parameters {

inline double real(const host::BaseList2D& node, host::Int32 id) {
    return node.GetParameterData(id).GetFloat();
}
inline host::Vector vector(const host::BaseList2D& node, host::Int32 id) {
    return node.GetParameterData(id).GetVector();
}
inline host::Int32 integer(const host::BaseList2D& node, host::Int32 id) {
    return node.GetParameterData(id).GetInt32();
}
// The shader a link parameter resolves to; nullptr when it is empty, broken or no shader.
inline host::BaseShader* linkedShader(const host::BaseList2D& node, host::Int32 id) {
    return dynamic_cast<host::BaseShader*>(node.GetParameterData(id).GetLink());
}
// A link parameter that holds a link, resolved or not.
inline bool linkIsSet(const host::BaseList2D& node, host::Int32 id) {
    const host::GeData data = node.GetParameterData(id);
    const host::BaseLink* link = data.GetBaseLink();
    return link != nullptr && link->IsSet();
}

}  // namespace orvel::conversion::parameters
