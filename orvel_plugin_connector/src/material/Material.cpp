// The material records' shared behaviour.
#include "material/Material.h"

namespace orvel::connector {

std::shared_ptr<ms::Material> IOrvelMaterial::toSceneLinkMaterial(const std::u16string&) const {
    return {};
}

}  // namespace orvel::connector
