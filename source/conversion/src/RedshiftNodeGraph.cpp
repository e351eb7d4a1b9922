// Redshift node materials (generation 3.5): one node of the graph picked by the prefix of its
// identifier, its ports read by a chain of steps, texture samplers followed through
// invert-colour nodes, and the export of a sampler's texture.
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "TextureNames.h"
#include "host/Plugins.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/RedshiftMaterialAdapter.h"

namespace orvel::conversion {
namespace {

using host::ChildKinds;
using host::GraphNode;
using Orvel::OrvelMaterial;
constexpr const RedshiftPortIdTable& Ids = RedshiftPortIds;

constexpr const char* DiagnosticSource = "redshift_material_adapter";
constexpr std::int32_t TemplateTransparent = 1;
constexpr std::int32_t TemplateCarPaint = 3;
constexpr std::int32_t TemplateCustomAlpha = 6;

using Matcher = std::function<bool(const GraphNode&)>;
enum class Search { NotFound, Found, Failed };

Search searchFrom(const GraphNode& element, ChildKinds kinds, const Matcher& matches,
                  const GraphNode*& found) {
    if (matches(element)) {
        found = &element;
        return Search::Found;
    }
    Search result = Search::NotFound;
    const bool iterated = element.GetChildren(
        [&](const GraphNode& child) {
            result = searchFrom(child, kinds, matches, found);
            return result == Search::NotFound;
        },
        kinds);
    return iterated ? result : Search::Failed;
}

// A depth-first, pre-order search from element over its children of the given kinds for the
// first element that matches. nullptr when none matches or an iteration fails on the way (the
// search ends there).
const GraphNode* searchDepthFirst(const GraphNode& element, ChildKinds kinds,
                                  const Matcher& matches) {
    const GraphNode* found = nullptr;
    return searchFrom(element, kinds, matches, found) == Search::Found ? found : nullptr;
}

// The first node at or below start whose identifier begins with prefix; each node visited is
// named on the host's diagnostic output.
const GraphNode* FindNodeByIdPrefix(const GraphNode& start, std::string_view prefix) {
    const host::String wanted(prefix);
    return searchDepthFirst(start, ChildKinds::Nodes, [&](const GraphNode& node) {
        host::DiagnosticOutput("Id: " + node.GetId(), DiagnosticSource, __LINE__);
        return node.GetId().StartsWith(wanted);
    });
}

// The first element at or below node (ports and port lists too) of the given identifier.
const GraphNode* FindPortById(const GraphNode& node, std::string_view id) {
    const host::String wanted(id);
    return searchDepthFirst(node, ChildKinds::All,
                            [&](const GraphNode& element) { return element.GetId() == wanted; });
}

// A port's constant as a real or a pair; zero without one, nullopt when it holds another kind.
std::optional<double> ReadPortFloat(const GraphNode& port) {
    return port.GetConstantFloat();
}
std::optional<host::Vector2> ReadPortVector2(const GraphNode& port) {
    return port.GetConstantVector2();
}
// A colour that cannot be read counts as black.
host::Vector readPortColour(const GraphNode& port) {
    return port.GetConstantVector().value_or(host::Vector());
}

// The direct child of element with the given identifier; nullptr when none or when the
// iteration fails.
const GraphNode* findChild(const GraphNode& element, std::string_view id) {
    const host::String wanted(id);
    const GraphNode* found = nullptr;
    const bool iterated = element.GetChildren(
        [&](const GraphNode& child) {
            if (child.GetId() == wanted)
                found = &child;
            return found == nullptr;
        },
        ChildKinds::All);
    return iterated ? found : nullptr;
}

// The texture sampler that feeds a port, and whether an odd number of invert-colour nodes lies
// on the way (two inversions cancel).
struct FollowedSampler {
    const GraphNode* sampler = nullptr;
    bool inverted = false;
};

// Follows the port's incoming connections to a texture sampler, through invert-colour nodes.
// An invert-colour node met a second time ends the follow as not found, so a graph whose
// connections loop cannot be followed without end.
FollowedSampler FollowToTextureSampler(const GraphNode& port) {
    const host::String samplerOut(Ids.textureSamplerOutColor);
    const host::String invertOut(Ids.invertColorOut);
    std::vector<const GraphNode*> passed;
    bool inverted = false;
    const GraphNode* current = &port;
    while (current != nullptr) {
        const GraphNode* next = nullptr;
        for (const host::GraphConnection& connection : current->GetConnections()) {
            const host::String& source = connection.port->GetId();
            if (source == samplerOut)
                return {connection.node, inverted};
            if (source != invertOut || connection.node == nullptr)
                continue;
            if (std::find(passed.begin(), passed.end(), connection.node) != passed.end())
                return {};
            passed.push_back(connection.node);
            const GraphNode* inputs = findChild(*connection.node, "<");
            next = inputs != nullptr ? findChild(*inputs, Ids.invertColorInput) : nullptr;
            if (next != nullptr) {
                inverted = !inverted;
                break;
            }
        }
        current = next;
    }
    return {};
}

// What every step is handed: the record, the adapter's input and the node the chain runs on.
struct StepContext {
    OrvelMaterial& record;
    const AdapterInput& input;
    const GraphNode& node;
};

// The ports of one step: its main port, then the optional weight and index-of-refraction ports;
// flipped turns the texture's inversion round (gloss read as roughness).
struct StepPorts {
    std::string_view main;
    std::string_view weight = {};
    std::string_view index = {};
    bool flipped = false;
};

// A step's main port, the sampler that feeds it and its weight (none when the step has no
// weight port or the node lacks it).
struct StepInput {
    const GraphNode& port;
    FollowedSampler texture;
    std::optional<double> weight;

    bool textured() const { return texture.sampler != nullptr; }
    host::Vector colour() const { return readPortColour(port); }
};

void addSamplerTexture(const StepContext& context, Orvel::TextureSlot slot, const StepInput& in,
                       bool invert) {
    const NodeTexture nodeTexture{in.texture.sampler};
    TextureSource source = TextureSource::ForInput(context.input);
    source.nodeTexture = &nodeTexture;
    source.invert = invert;
    AddSlotTexture(context.record, slot, source);
}

using Step = void (*)(const StepContext&, const StepInput&, const StepPorts&);

void ApplyBaseColor(const StepContext& context, const StepInput& in, const StepPorts&) {
    OrvelMaterial& record = context.record;
    record.diffuseColor = ColorToHex(in.colour() * in.weight.value_or(1.0));
    if (in.textured()) {
        SetWhiteHex(record.diffuseColor);
        addSamplerTexture(context, Orvel::SLOT_DIFFUSE, in, in.texture.inverted);
    } else if (record.diffuseColor == u"#000000") {
        // A black base (a weight of 0 among others) would hide the material altogether.
        SetWhiteHex(record.diffuseColor);
    }
}

void ApplyReflection(const StepContext& context, const StepInput& in, const StepPorts&) {
    const double weight = in.weight.value_or(1.0);
    context.record.specular = ToRecordFloat(ColorMean(in.colour()) * weight);
    if (in.textured()) {
        context.record.specular = ToRecordFloat(weight);
        addSamplerTexture(context, Orvel::SLOT_SPECULAR, in, in.texture.inverted);
    }
}

void ApplyRoughness(const StepContext& context, const StepInput& in, const StepPorts& ports) {
    context.record.roughness = ToRecordFloat(ReadPortFloat(in.port).value_or(0.0));
    if (in.textured()) {
        context.record.roughness = 1.0f;
        addSamplerTexture(context, Orvel::SLOT_ROUGHNESS, in, in.texture.inverted != ports.flipped);
    }
}

void ApplyMetalness(const StepContext& context, const StepInput& in, const StepPorts&) {
    context.record.metallic = ToRecordFloat(ReadPortFloat(in.port).value_or(0.0));
    if (in.textured()) {
        context.record.metallic = 1.0f;
        addSamplerTexture(context, Orvel::SLOT_METALLIC, in, in.texture.inverted);
    }
}

void ApplyRefraction(const StepContext& context, const StepInput& in, const StepPorts& ports) {
    OrvelMaterial& record = context.record;
    // Without a weight nothing is refracted.
    record.opacity = ToRecordFloat(1.0 - ColorMean(in.colour()) * in.weight.value_or(0.0));
    if (in.textured()) {
        record.opacity = 0.0f;
        // The texture tells refraction; the renderer reads opacity.
        addSamplerTexture(context, Orvel::SLOT_OPACITY, in, !in.texture.inverted);
    }
    if (record.opacity < 1.0f) {
        record.materialType = TemplateTransparent;
        if (const GraphNode* index = FindPortById(context.node, ports.index))
            record.ior = ToRecordFloat(ReadPortFloat(*index).value_or(0.0));
    }
}

void ApplyOpacity(const StepContext& context, const StepInput& in, const StepPorts&) {
    if (!in.textured())
        return;
    context.record.materialType = TemplateCustomAlpha;
    addSamplerTexture(context, Orvel::SLOT_OPACITY, in, in.texture.inverted);
}

void ApplyEmission(const StepContext& context, const StepInput& in, const StepPorts&) {
    OrvelMaterial& record = context.record;
    record.emissiveColor = ColorToHex(in.colour());
    record.emissiveStrength = ToRecordFloat(in.weight.value_or(1.0));
    record.emissiveSwitch = record.emissiveStrength > 0.0f;
    if (in.textured()) {
        SetWhiteHex(record.emissiveColor);
        addSamplerTexture(context, Orvel::SLOT_EMISSIVE, in, in.texture.inverted);
    }
}

void ApplyBump(const StepContext& context, const StepInput& in, const StepPorts&) {
    if (!in.textured())
        return;
    context.record.bumpAmount = 1.0f;
    addSamplerTexture(context, Orvel::SLOT_NORMAL, in, in.texture.inverted);
}

struct ChainStep {
    Step apply;
    StepPorts ports;
};

// A step does nothing and succeeds when the node lacks its main port; a weight that cannot be
// read fails it (and the chain).
bool runStep(const StepContext& context, const ChainStep& step) {
    const GraphNode* port = FindPortById(context.node, step.ports.main);
    if (port == nullptr)
        return true;
    std::optional<double> weight;
    if (const GraphNode* weightPort =
            step.ports.weight.empty() ? nullptr : FindPortById(context.node, step.ports.weight)) {
        weight = ReadPortFloat(*weightPort);
        if (!weight)
            return false;
    }
    step.apply(context, StepInput{*port, FollowToTextureSampler(*port), weight}, step.ports);
    return true;
}

// The standard-material and material nodes take the same steps, over ports of their own names.
struct SurfacePorts {
    std::string_view baseColor, baseWeight;
    std::string_view reflColor, reflWeight, reflRoughness, metalness;
    std::string_view refrColor, refrWeight, refrIor;
    std::string_view opacity, emissionColor, emissionWeight, bump;
};

constexpr std::array<ChainStep, 8> surfaceChain(const SurfacePorts& p) {
    return {{
        {ApplyBaseColor, {p.baseColor, p.baseWeight}},
        {ApplyReflection, {p.reflColor, p.reflWeight}},
        {ApplyRoughness, {p.reflRoughness}},
        {ApplyMetalness, {p.metalness}},
        {ApplyRefraction, {p.refrColor, p.refrWeight, p.refrIor}},
        {ApplyOpacity, {p.opacity}},
        {ApplyEmission, {p.emissionColor, p.emissionWeight}},
        {ApplyBump, {p.bump}},
    }};
}

constexpr auto StandardMaterialChain = surfaceChain({
    .baseColor = Ids.standardBaseColor,
    .baseWeight = Ids.standardBaseColorWeight,
    .reflColor = Ids.standardReflColor,
    .reflWeight = Ids.standardReflWeight,
    .reflRoughness = Ids.standardReflRoughness,
    .metalness = Ids.standardMetalness,
    .refrColor = Ids.standardRefrColor,
    .refrWeight = Ids.standardRefrWeight,
    .refrIor = Ids.standardReflIor,
    .opacity = Ids.standardOpacityColor,
    .emissionColor = Ids.standardEmissionColor,
    .emissionWeight = Ids.standardEmissionWeight,
    .bump = Ids.standardBumpInput,
});

constexpr auto MaterialChain = surfaceChain({
    .baseColor = Ids.materialDiffuseColor,
    .baseWeight = Ids.materialDiffuseWeight,
    .reflColor = Ids.materialReflColor,
    .reflWeight = Ids.materialReflWeight,
    .reflRoughness = Ids.materialReflRoughness,
    .metalness = Ids.materialReflMetalness,
    .refrColor = Ids.materialRefrColor,
    .refrWeight = Ids.materialRefrWeight,
    .refrIor = Ids.materialRefrIor,
    .opacity = Ids.materialOpacityColor,
    .emissionColor = Ids.materialEmissionColor,
    .emissionWeight = Ids.materialEmissionWeight,
    .bump = Ids.materialBumpInput,
});

constexpr ChainStep IncandescentChain[] = {
    {ApplyEmission, {Ids.incandescentColor, Ids.incandescentIntensity}},
};

constexpr ChainStep CarPaintChain[] = {
    {ApplyBaseColor, {Ids.carpaintBaseColor}},
    {ApplyReflection, {Ids.carpaintSpecColor, Ids.carpaintSpecWeight}},
    {ApplyRoughness, {Ids.carpaintSpecGloss, {}, {}, true}},
    {ApplyBump, {Ids.carpaintBumpInput}},
};

// The node kinds by the prefix of their identifiers, searched in this order; the last kind
// found is converted. A chain that completes may set a template.
struct NodeKind {
    std::string_view prefix;
    std::span<const ChainStep> chain;
    std::int32_t templateOnSuccess;  // -1: none
};

constexpr NodeKind NodeKinds[] = {
    {"standardmaterial@", StandardMaterialChain, -1},
    {"material@", MaterialChain, -1},
    {"incandescent@", IncandescentChain, -1},
    {"carpaint@", CarPaintChain, TemplateCarPaint},
};

bool ConvertRedshiftGraph(OrvelMaterial& record, const AdapterInput& input,
                          const host::NodeGraph& graph) {
    const GraphNode* root = graph.GetRoot();
    if (root == nullptr)
        return false;
    const NodeKind* kind = nullptr;
    const GraphNode* held = nullptr;
    for (const NodeKind& candidate : NodeKinds) {
        if (const GraphNode* found = FindNodeByIdPrefix(*root, candidate.prefix)) {
            kind = &candidate;
            held = found;
        }
    }
    if (kind == nullptr)
        return false;
    const StepContext context{record, input, *held};
    for (const ChainStep& step : kind->chain) {
        if (!runStep(context, step))
            return false;
    }
    if (kind->templateOnSuccess >= 0)
        record.materialType = kind->templateOnSuccess;
    return true;
}

// The sampler's scale, offset and rotation, each port that exists into its fields; false when
// one of them cannot be read.
bool readSamplerTransform(const GraphNode& sampler, Orvel::OrvelTexture& texture) {
    using Orvel::OrvelTexture;
    const struct {
        std::string_view id;
        float OrvelTexture::*u;
        float OrvelTexture::*v;
    } pairs[] = {
        {Ids.textureSamplerScale, &OrvelTexture::uTiling, &OrvelTexture::vTiling},
        {Ids.textureSamplerOffset, &OrvelTexture::uOffset, &OrvelTexture::vOffset},
    };
    for (const auto& pair : pairs) {
        if (const GraphNode* port = FindPortById(sampler, pair.id)) {
            const auto value = ReadPortVector2(*port);
            if (!value)
                return false;
            texture.*pair.u = ToRecordFloat(value->x);
            texture.*pair.v = ToRecordFloat(value->y);
        }
    }
    if (const GraphNode* port = FindPortById(sampler, Ids.textureSamplerRotate)) {
        const auto value = ReadPortFloat(*port);
        if (!value)
            return false;
        texture.rotation = ToRecordFloat(*value);
    }
    return true;
}

}  // namespace

bool RedshiftMaterialAdapter::ConvertNodeGraph(OrvelMaterial& record, const AdapterInput& input) {
    RecordMaterialKind(*input.session, "redshift 3.5");
    if (!InitMaterialRecord(record, input))
        return false;
    const host::NodeGraph* graph =
        input.entry->material->GetNodeGraph(host::String(RedshiftNodeSpace));
    if (graph == nullptr)
        return true;
    return ConvertRedshiftGraph(record, input, *graph);
}

bool IsRedshiftNodeMaterial(const host::BaseMaterial& material) {
    const host::String space(RedshiftNodeSpace);
    return host::GetActiveNodeSpaceId() == space && material.GetNodeGraph(space) != nullptr;
}

bool ExportNodeTexture(Orvel::OrvelTexture& texture, const TextureSource& source) {
    if (source.shader != nullptr || source.samplerNode != nullptr ||
        source.nodeTexture == nullptr || source.nodeTexture->sampler == nullptr ||
        source.session == nullptr || source.entry == nullptr) {
        texture.present = false;
        return true;
    }
    texture.isInverted = source.invert;
    const GraphNode& sampler = *source.nodeTexture->sampler;
    if (const GraphNode* path = FindPortById(sampler, Ids.path)) {
        const host::Filename file = path->GetConstantFilename().value_or(host::Filename());
        texture.sourcePath = detail::RegularTextureFile(
            host::GenerateTexturePath(source.session->documentFolder, file, {}));
        if (texture.sourcePath.IsEmpty()) {
            texture.present = false;
            return true;
        }
        const std::optional<host::String> slot = detail::SlotText(texture);
        if (!slot) {
            texture.present = false;
            return false;
        }
        texture.outputPath =
            detail::SlotFileName(source, *slot, "_" + texture.sourcePath.GetFile().GetString());
        // The renderer reads the image where it lies.
        texture.present = true;
    }
    if (!readSamplerTransform(sampler, texture))
        texture.present = false;
    return true;
}

}  // namespace orvel::conversion
