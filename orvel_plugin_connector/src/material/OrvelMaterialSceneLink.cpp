// The SceneLink form of a second-generation material. The SceneLink scene model is not part of
// this build yet, so no material can describe itself that way: the session of that kind gets
// an empty pointer until the model's material asset replaces this.
#include "material/OrvelMaterial.h"

namespace orvel::connector {

std::shared_ptr<ms::Material> OrvelMaterial::toSceneLinkMaterial(const std::u16string&) const {
    return {};
}

}  // namespace orvel::connector
