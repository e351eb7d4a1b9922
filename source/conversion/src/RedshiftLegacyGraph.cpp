// Redshift materials of the plug-in's own type (generation 3.0): the first "Material" or
// "StandardMaterial" node of the classic graph in the material's "Node" branch, its parameters
// by id and the texture samplers connected straight to its input ports.
#include <algorithm>
#include <array>
#include <deque>
#include <span>

#include "host/GvNode.h"
#include "orvel/conversion/RedshiftMaterialAdapter.h"

namespace orvel::conversion {
namespace {

using host::BaseList2D;
using host::GvNode;
using host::Int32;
using Orvel::OrvelMaterial;

constexpr Int32 MaxBranches = 20;
constexpr std::int32_t TemplateTransparent = 1;
constexpr std::int32_t TemplateCustomAlpha = 6;
constexpr std::int32_t NoTemplate = -1;
// The input port of a "BumpMap" node that its texture comes through.
constexpr Int32 BUMPMAP_INPUT = 10000;

// The node as a classic graph node; nullptr for any other node.
GvNode* asGraphNode(BaseList2D* node) {
    if (node == nullptr || node->GetType() != host::Gvnode)
        return nullptr;
    return dynamic_cast<GvNode*>(node);
}

host::String ReadLegacyNodeClass(const BaseList2D& node) {
    return node.GetParameterData(host::GV_NODE_CLASS).GetString();
}

// The first node of the last branch named "Node"; nullptr when there is none or it is empty.
BaseList2D* FindLegacyGraphRoot(const host::BaseMaterial& material) {
    std::array<host::BranchInfo, MaxBranches> branches;
    const Int32 count = material.GetBranchInfo(branches.data(), MaxBranches);
    BaseList2D* root = nullptr;
    for (Int32 i = 0; i < count; ++i) {
        if (branches[static_cast<std::size_t>(i)].name == host::String("Node"))
            root = branches[static_cast<std::size_t>(i)].head;
    }
    return root;
}

double real(const BaseList2D& node, Int32 id) {
    return node.GetParameterData(id).GetFloat();
}
host::Vector vector(const BaseList2D& node, Int32 id) {
    return node.GetParameterData(id).GetVector();
}

// The weights the port rules use again.
struct Weights {
    double diffuse;
    double specular;
    double transparency;
};

// Parameter ids of the values both classes read, in the order they are written.
struct CommonParameters {
    Int32 diffuse = 10000;
    Int32 diffuseWeight = 10001;
    Int32 emission;
    Int32 emissionStrength;
    Int32 roughness = 10007;
    Int32 specular = 10005;
    Int32 specularWeight = 10006;
    Int32 transparency;
    Int32 transparencyWeight;
};

Weights applyCommonParameters(OrvelMaterial& record, const GvNode& node,
                              const CommonParameters& ids) {
    const Weights w{real(node, ids.diffuseWeight), real(node, ids.specularWeight),
                    real(node, ids.transparencyWeight)};
    record.diffuseColor = ColorToHex(vector(node, ids.diffuse) * w.diffuse);
    record.emissiveColor = ColorToHex(vector(node, ids.emission));
    record.emissiveStrength = ToRecordFloat(0.5 * real(node, ids.emissionStrength));
    record.emissiveSwitch = record.emissiveStrength > 0.0f;
    record.roughness = ToRecordFloat(real(node, ids.roughness));
    record.specular = ToRecordFloat(ColorMean(vector(node, ids.specular)) * w.specular);
    record.opacity =
        ToRecordFloat(1.0 - ColorMean(vector(node, ids.transparency)) * w.transparency);
    return w;
}

// What a connection into one input port of the material node does: a value written as soon as
// a classic graph node feeds the port, and a slot texture when that node is a texture sampler.
// A bump port takes its texture through a "BumpMap" node instead.
struct PortRule {
    Int32 port;
    void (*whenConnected)(OrvelMaterial&, const Weights&);
    Orvel::TextureSlot slot;
    std::int32_t templateWhenTextured = NoTemplate;
    bool colourFallback = false;
    bool throughBumpMap = false;
};

void diffuseFromWeight(OrvelMaterial& r, const Weights& w) {
    r.diffuseColor = ColorToHex(host::Vector(w.diffuse));
}
void specularFromWeight(OrvelMaterial& r, const Weights& w) {
    r.specular = ToRecordFloat(w.specular);
}
void fullRoughness(OrvelMaterial& r, const Weights&) {
    r.roughness = 1.0f;
}
void opacityFromWeight(OrvelMaterial& r, const Weights& w) {
    r.opacity = ToRecordFloat(1.0 - w.transparency);
}
void noOpacity(OrvelMaterial& r, const Weights&) {
    r.opacity = 0.0f;
}
void fullMetallic(OrvelMaterial& r, const Weights&) {
    r.metallic = 1.0f;
}

constexpr PortRule MaterialPorts[] = {
    {10000, diffuseFromWeight, Orvel::SLOT_DIFFUSE},
    {10005, specularFromWeight, Orvel::SLOT_SPECULAR},
    {10007, fullRoughness, Orvel::SLOT_ROUGHNESS},
    {10019, opacityFromWeight, Orvel::SLOT_OPACITY},
    {10017, fullMetallic, Orvel::SLOT_METALLIC},
    {10059, nullptr, Orvel::SLOT_OPACITY, TemplateCustomAlpha, true},
    {10060, nullptr, Orvel::SLOT_EMISSIVE, NoTemplate, true},
    {10062, nullptr, Orvel::SLOT_NORMAL, NoTemplate, false, true},
};

constexpr PortRule StandardMaterialPorts[] = {
    {10000, diffuseFromWeight, Orvel::SLOT_DIFFUSE},
    {10005, specularFromWeight, Orvel::SLOT_SPECULAR},
    {10007, fullRoughness, Orvel::SLOT_ROUGHNESS},
    {10012, noOpacity, Orvel::SLOT_OPACITY, TemplateTransparent},
    {10004, fullMetallic, Orvel::SLOT_METALLIC},
    {10044, nullptr, Orvel::SLOT_OPACITY, TemplateCustomAlpha, true},
    {10042, nullptr, Orvel::SLOT_EMISSIVE, NoTemplate, true},
    {10046, nullptr, Orvel::SLOT_NORMAL, NoTemplate, false, true},
};

void addSamplerTexture(OrvelMaterial& record, const AdapterInput& input, Orvel::TextureSlot slot,
                       GvNode& sampler, bool colourFallback) {
    TextureSource source = TextureSource::ForInput(input);
    source.samplerNode = &sampler;
    source.colourFallback = colourFallback;
    AddSlotTexture(record, slot, source);
}

// Every sampler that feeds the bump map's input gives a bump texture.
void addBumpTextures(OrvelMaterial& record, const AdapterInput& input, const GvNode& bumpMap) {
    for (Int32 i = 0; i < bumpMap.GetInPortCount(); ++i) {
        const host::GvPort& port = *bumpMap.GetInPort(i);
        GvNode* sampler = asGraphNode(port.GetIncomingNode());
        if (port.GetMainID() != BUMPMAP_INPUT || sampler == nullptr ||
            ReadLegacyNodeClass(*sampler) != host::String("TextureSampler"))
            continue;
        record.bumpAmount = 1.0f;
        addSamplerTexture(record, input, Orvel::SLOT_NORMAL, *sampler, false);
    }
}

void applyPortRules(OrvelMaterial& record, const AdapterInput& input, const GvNode& node,
                    std::span<const PortRule> rules, const Weights& weights) {
    for (Int32 i = 0; i < node.GetInPortCount(); ++i) {
        const host::GvPort& port = *node.GetInPort(i);
        GvNode* source = asGraphNode(port.GetIncomingNode());
        if (source == nullptr)
            continue;
        const auto rule = std::find_if(rules.begin(), rules.end(), [&](const PortRule& r) {
            return r.port == port.GetMainID();
        });
        if (rule == rules.end())
            continue;
        const host::String sourceClass = ReadLegacyNodeClass(*source);
        if (rule->throughBumpMap) {
            if (sourceClass == host::String("BumpMap"))
                addBumpTextures(record, input, *source);
            continue;
        }
        if (rule->whenConnected != nullptr)
            rule->whenConnected(record, weights);
        if (sourceClass != host::String("TextureSampler"))
            continue;
        if (rule->templateWhenTextured != NoTemplate)
            record.materialType = rule->templateWhenTextured;
        addSamplerTexture(record, input, rule->slot, *source, rule->colourFallback);
    }
}

void ConvertLegacyMaterialNode(OrvelMaterial& record, const AdapterInput& input,
                               const GvNode& node) {
    const Weights weights = applyCommonParameters(record, node,
                                                  {.emission = 10060,
                                                   .emissionStrength = 10061,
                                                   .transparency = 10019,
                                                   .transparencyWeight = 10020});
    // 10012 picks how metallic is given.
    switch (node.GetParameterData(10012).GetInt32()) {
        case 1: {
            const host::Vector colour = vector(node, 10013);
            record.diffuseColor = ColorToHex(colour);
            record.metallic = ToRecordFloat(ColorMean(colour));
            break;
        }
        case 2:
            record.metallic = ToRecordFloat(real(node, 10017));
            break;
        case 3: {
            const double value = real(node, 10018);
            record.metallic = value >= 1.0 && value <= 3.0 ? 0.0f : 1.0f;
            break;
        }
        default:
            break;
    }
    applyPortRules(record, input, node, MaterialPorts, weights);
    // Transparency wins over an alpha texture.
    if (record.opacity < 1.0f)
        record.materialType = TemplateTransparent;
}

void ConvertLegacyStandardMaterialNode(OrvelMaterial& record, const AdapterInput& input,
                                       const GvNode& node) {
    const Weights weights = applyCommonParameters(record, node,
                                                  {.emission = 10042,
                                                   .emissionStrength = 10043,
                                                   .transparency = 10012,
                                                   .transparencyWeight = 10013});
    if (record.opacity < 1.0f)
        record.materialType = TemplateTransparent;
    record.metallic = ToRecordFloat(real(node, 10004));
    applyPortRules(record, input, node, StandardMaterialPorts, weights);
}

struct MaterialClass {
    const char* name;
    void (*convert)(OrvelMaterial&, const AdapterInput&, const GvNode&);
};

constexpr MaterialClass MaterialClasses[] = {
    {"Material", ConvertLegacyMaterialNode},
    {"StandardMaterial", ConvertLegacyStandardMaterialNode},
};

// Converts the node when it is a classic graph node of a material class; false otherwise.
bool convertIfMaterial(OrvelMaterial& record, const AdapterInput& input, BaseList2D& node) {
    const GvNode* graphNode = asGraphNode(&node);
    if (graphNode == nullptr)
        return false;
    const host::String nodeClass = ReadLegacyNodeClass(*graphNode);
    for (const MaterialClass& materialClass : MaterialClasses) {
        if (nodeClass == host::String(materialClass.name)) {
            materialClass.convert(record, input, *graphNode);
            return true;
        }
    }
    return false;
}

}  // namespace

bool RedshiftMaterialAdapter::ConvertLegacyGraph(OrvelMaterial& record, const AdapterInput& input) {
    RecordMaterialKind(*input.session, "redshift 3.0");
    if (!InitMaterialRecord(record, input))
        return false;
    const BaseList2D* root = FindLegacyGraphRoot(*input.entry->material);
    if (root == nullptr)
        return true;
    // Breadth first, one level's sibling list at a time; the root itself is no material.
    std::deque<BaseList2D*> levels{root->DownNode()};
    while (!levels.empty()) {
        BaseList2D* first = levels.front();
        levels.pop_front();
        for (BaseList2D* node = first; node != nullptr; node = node->NextNode()) {
            if (convertIfMaterial(record, input, *node))
                return true;
            levels.push_back(node->DownNode());
        }
    }
    return true;
}

}  // namespace orvel::conversion
