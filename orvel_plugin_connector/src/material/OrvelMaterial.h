// The second-generation material record: typed parameters and a template index, written as the
// "Material_2" XML text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "entity/OrvelEntity.h"
#include "material/Material.h"

namespace orvel::connector {

class OrvelMaterial : public IOrvelMaterial, public OrvelEntity {
public:
    explicit OrvelMaterial(std::u16string name) : name_(std::move(name)) {}

    std::u16string name() const override { return name_; }

    // The "Material_2" text, made anew on every call: "id", "Type" and one element per
    // parameter in name order, laid out by the XML printer.
    std::u16string xml() const override;

    std::shared_ptr<ms::Material> toSceneLinkMaterial(const std::u16string& name) const override;

    std::int32_t templateIndex() const { return templateIndex_; }
    // An index outside the template tables is ignored: the previous index stays.
    void setTemplateIndex(std::int32_t index);

    void clearParameters() { parameters_.clear(); }

    // The parameters ordered by name (UTF-16 code units), the order the XML lists them in.
    std::vector<const EntityParameter*> orderedParameters() const;

    // The texture files an archive carries, each once, in parameter order: the text parameters
    // (never the material's name) that are absolute paths of regular files with a texture
    // suffix (png, jpg, jpeg, bmp, tga, tif, tiff) whose first bytes match their format. A path
    // left out is named in one log line.
    std::vector<std::u16string> existingTextureFiles() const;

private:
    std::u16string name_;
    std::int32_t templateIndex_ = 0;
};

}  // namespace orvel::connector
