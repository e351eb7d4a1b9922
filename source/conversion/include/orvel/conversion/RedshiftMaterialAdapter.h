// Materials of the Redshift renderer's plug-in: its own material type, whose shading network is
// a classic node graph (generation 3.0), and host node materials holding a graph in the Redshift
// node space (generation 3.5). Both fill the same record fields and texture slots.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/BaseMaterial.h"
#include "host/NodeGraph.h"
#include "orvel/conversion/MaterialConversion.h"

namespace orvel::conversion {

// The plug-in's material type; its graph lies in the material branch "Node".
inline constexpr std::int32_t RedshiftMaterialType = 1036224;
// The node space of the plug-in's node materials.
inline constexpr std::string_view RedshiftNodeSpace = "com.redshift3d.redshift4c4d.class.nodespace";

// A texture-sampler node of a node graph, as the source of a slot texture.
struct NodeTexture {
    const host::GraphNode* sampler = nullptr;
};

// Identifiers of the ports of the plug-in's graph nodes that the conversion reads (and a few it
// leaves unread), by node class.
struct RedshiftPortIdTable {
    std::string_view standardBaseColor;
    std::string_view standardBaseColorWeight;
    std::string_view standardReflColor;
    std::string_view standardReflWeight;
    std::string_view standardReflRoughness;
    std::string_view standardMetalness;
    std::string_view standardRefrColor;
    std::string_view standardRefrWeight;
    std::string_view standardReflIor;
    std::string_view standardOpacityColor;
    std::string_view standardEmissionColor;
    std::string_view standardEmissionWeight;
    std::string_view standardBumpInput;
    std::string_view materialDiffuseColor;
    std::string_view materialDiffuseWeight;
    std::string_view materialReflColor;
    std::string_view materialReflWeight;
    std::string_view materialReflRoughness;
    std::string_view materialReflMetalness;
    std::string_view materialReflIor;
    std::string_view materialRefrColor;
    std::string_view materialRefrWeight;
    std::string_view materialRefrIor;
    std::string_view materialOpacityColor;
    std::string_view materialEmissionColor;
    std::string_view materialEmissionWeight;
    std::string_view materialBumpInput;
    std::string_view carpaintBaseColor;
    std::string_view carpaintSpecColor;
    std::string_view carpaintSpecWeight;
    std::string_view carpaintSpecGloss;
    std::string_view carpaintBumpInput;
    std::string_view incandescentColor;
    std::string_view incandescentIntensity;
    std::string_view incandescentAlpha;
    std::string_view incandescentColormode;
    std::string_view incandescentTemperature;
    std::string_view textureSamplerOutColor;
    std::string_view textureSamplerScale;
    std::string_view textureSamplerOffset;
    std::string_view textureSamplerRotate;
    std::string_view path;
    std::string_view invertColorOut;
    std::string_view invertColorInput;
};
inline constexpr RedshiftPortIdTable RedshiftPortIds{
    .standardBaseColor = "com.redshift3d.redshift4c4d.nodes.core.standardmaterial.base_color",
    .standardBaseColorWeight =
        "com.redshift3d.redshift4c4d.nodes.core.standardmaterial.base_color_weight",
    .standardReflColor = "com.redshift3d.redshift4c4d.nodes.core.standardmaterial.refl_color",
    .standardReflWeight = "com.redshift3d.redshift4c4d.nodes.core.standardmaterial.refl_weight",
    .standardReflRoughness =
        "com.redshift3d.redshift4c4d.nodes.core.standardmaterial.refl_roughness",
    .standardMetalness = "com.redshift3d.redshift4c4d.nodes.core.standardmaterial.metalness",
    .standardRefrColor = "com.redshift3d.redshift4c4d.nodes.core.standardmaterial.refr_color",
    .standardRefrWeight = "com.redshift3d.redshift4c4d.nodes.core.standardmaterial.refr_weight",
    .standardReflIor = "com.redshift3d.redshift4c4d.nodes.core.standardmaterial.refl_ior",
    .standardOpacityColor = "com.redshift3d.redshift4c4d.nodes.core.standardmaterial.opacity_color",
    .standardEmissionColor =
        "com.redshift3d.redshift4c4d.nodes.core.standardmaterial.emission_color",
    .standardEmissionWeight =
        "com.redshift3d.redshift4c4d.nodes.core.standardmaterial.emission_weight",
    .standardBumpInput = "com.redshift3d.redshift4c4d.nodes.core.standardmaterial.bump_input",
    .materialDiffuseColor = "com.redshift3d.redshift4c4d.nodes.core.material.diffuse_color",
    .materialDiffuseWeight = "com.redshift3d.redshift4c4d.nodes.core.material.diffuse_weight",
    .materialReflColor = "com.redshift3d.redshift4c4d.nodes.core.material.refl_color",
    .materialReflWeight = "com.redshift3d.redshift4c4d.nodes.core.material.refl_weight",
    .materialReflRoughness = "com.redshift3d.redshift4c4d.nodes.core.material.refl_roughness",
    .materialReflMetalness = "com.redshift3d.redshift4c4d.nodes.core.material.refl_metalness",
    .materialReflIor = "com.redshift3d.redshift4c4d.nodes.core.material.refl_ior",
    .materialRefrColor = "com.redshift3d.redshift4c4d.nodes.core.material.refr_color",
    .materialRefrWeight = "com.redshift3d.redshift4c4d.nodes.core.material.refr_weight",
    .materialRefrIor = "com.redshift3d.redshift4c4d.nodes.core.material.refr_ior",
    .materialOpacityColor = "com.redshift3d.redshift4c4d.nodes.core.material.opacity_color",
    .materialEmissionColor = "com.redshift3d.redshift4c4d.nodes.core.material.emission_color",
    .materialEmissionWeight = "com.redshift3d.redshift4c4d.nodes.core.material.emission_weight",
    .materialBumpInput = "com.redshift3d.redshift4c4d.nodes.core.material.bump_input",
    .carpaintBaseColor = "com.redshift3d.redshift4c4d.nodes.core.carpaint.base_color",
    .carpaintSpecColor = "com.redshift3d.redshift4c4d.nodes.core.carpaint.spec_color",
    .carpaintSpecWeight = "com.redshift3d.redshift4c4d.nodes.core.carpaint.spec_weight",
    .carpaintSpecGloss = "com.redshift3d.redshift4c4d.nodes.core.carpaint.spec_gloss",
    .carpaintBumpInput = "com.redshift3d.redshift4c4d.nodes.core.carpaint.bump_input",
    .incandescentColor = "com.redshift3d.redshift4c4d.nodes.core.incandescent.color",
    .incandescentIntensity = "com.redshift3d.redshift4c4d.nodes.core.incandescent.intensity",
    .incandescentAlpha = "com.redshift3d.redshift4c4d.nodes.core.incandescent.alpha",
    .incandescentColormode = "com.redshift3d.redshift4c4d.nodes.core.incandescent.colormode",
    .incandescentTemperature = "com.redshift3d.redshift4c4d.nodes.core.incandescent.temperature",
    .textureSamplerOutColor = "com.redshift3d.redshift4c4d.nodes.core.texturesampler.outcolor",
    .textureSamplerScale = "com.redshift3d.redshift4c4d.nodes.core.texturesampler.scale",
    .textureSamplerOffset = "com.redshift3d.redshift4c4d.nodes.core.texturesampler.offset",
    .textureSamplerRotate = "com.redshift3d.redshift4c4d.nodes.core.texturesampler.rotate",
    .path = "path",
    .invertColorOut = "com.redshift3d.redshift4c4d.nodes.core.rsmathinvcolor.outcolor",
    .invertColorInput = "com.redshift3d.redshift4c4d.nodes.core.rsmathinvcolor.input",
};

namespace RedshiftMaterialAdapter {

// Generation 3.0: the first node of class "Material" or "StandardMaterial" met breadth-first
// in the material's "Node" branch. True also when the material has no such branch.
bool ConvertLegacyGraph(Orvel::OrvelMaterial& record, const AdapterInput& input);
// Generation 3.5: the standard-material, material, incandescent or car-paint node of the
// material's graph in the Redshift node space; false when the graph has none of them or a
// weight cannot be read.
bool ConvertNodeGraph(Orvel::OrvelMaterial& record, const AdapterInput& input);

}  // namespace RedshiftMaterialAdapter

// Whether the host converts the node material as a Redshift one: the active node space is
// Redshift's and the material has a graph there.
bool IsRedshiftNodeMaterial(const host::BaseMaterial& material);

// The exporter of a graph's texture sampler: the file where it lies (nothing is copied), the
// sampler's scale, offset and rotation. False only when the slot text cannot be converted.
bool ExportNodeTexture(Orvel::OrvelTexture& texture, const TextureSource& source);

}  // namespace orvel::conversion
