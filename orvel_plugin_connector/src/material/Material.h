// Material records of the connector: the common interface and the record that holds a ready XML
// text.
#pragma once

#include <memory>
#include <string>

namespace ms {
class Material;
}

namespace orvel::connector {

// What the sessions need of any material: its name, its XML text for the renderer, and, for the
// SceneLink session kind, its form as a SceneLink material.
class IOrvelMaterial {
public:
    virtual ~IOrvelMaterial() = default;

    virtual std::u16string name() const = 0;
    virtual std::u16string xml() const = 0;

    // Empty unless the record can describe itself as a SceneLink material.
    virtual std::shared_ptr<ms::Material> toSceneLinkMaterial(const std::u16string& name) const;
};

// A material whose XML text was written elsewhere (first-generation material text, the
// session's default material); it is sent as it was given.
class Material : public IOrvelMaterial {
public:
    Material(std::u16string name, std::u16string xml)
        : name_(std::move(name)), xml_(std::move(xml)) {}

    std::u16string name() const override { return name_; }
    std::u16string xml() const override { return xml_; }

    void setXml(std::u16string xml) { xml_ = std::move(xml); }

private:
    std::u16string name_;
    std::u16string xml_;
};

}  // namespace orvel::connector
