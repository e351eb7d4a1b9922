// The SceneLink form of a second-generation material: its name, its template and one typed
// parameter per parameter the renderer can take as a single value or a colour.
#include "files/FileUtils.h"
#include "material/MaterialLibrary.h"
#include "material/OrvelMaterial.h"
#include "ms/Asset.h"
#include "scenelink/MaterialParams.h"

namespace orvel::connector {
namespace {

// Integers and floats as single values, three floats as a colour, texts; nothing else.
void addParameter(ms::Material& material, const EntityParameter& parameter) {
    const std::string name = wideToUtf8(parameter.name);
    const std::size_t count = parameter.count();
    if (parameter.kind == IntParameter && count == 1) {
        setIntParam(material, name, parameter.element<std::int32_t>(0));
    } else if (parameter.kind == FloatParameter && count == 1) {
        setFloatParam(material, name, parameter.element<float>(0));
    } else if (parameter.kind == FloatParameter && count == 3) {
        setColorParam(material, name,
                      {parameter.element<float>(0), parameter.element<float>(1),
                       parameter.element<float>(2)});
    } else if (parameter.kind == StringParameter) {
        setTextParam(material, name, wideToUtf8(parameter.text()));
    }
}

}  // namespace

// Parameters go in name order, the order the material's XML lists them in.
std::shared_ptr<ms::Material> OrvelMaterial::toSceneLinkMaterial(const std::u16string& name) const {
    auto material = ms::Material::create();
    material->name = wideToUtf8(name);
    setTextParam(*material, "KeyForFurniture", material->name);
    setTextParam(*material, "type", materialTemplateName(templateIndex_).value_or(""));
    for (const EntityParameter* parameter : orderedParameters())
        addParameter(*material, *parameter);
    return material;
}

}  // namespace orvel::connector
