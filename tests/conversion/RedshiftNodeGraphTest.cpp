// Redshift node materials: the node picked by its identifier's prefix, the chains of steps over
// its ports, texture samplers followed through invert-colour nodes, the sampler's export, the
// dispatch by the active node space and one material through a scene push.
#include <gtest/gtest.h>

#include "RedshiftFixture.h"
#include "RendererFixture.h"
#include "host/standin/NodeGraphs.h"
#include "orvel/conversion/ConverterSession.h"

using namespace orvel::conversion;
using namespace Orvel;
using host::GraphNode;
using host::Vector;
using host::Vector2;
using orvel::testing::ExpectedRecord;

namespace {

// A short alias for the table of Redshift port identifiers used to name every port below.
constexpr const RedshiftPortIdTable& P = RedshiftPortIds;

// The Redshift node space as a host string, used both to place graphs and as the active space.
const host::String RedshiftSpace(RedshiftNodeSpace);

// Graph building in the Redshift space.
class GraphBuilder {
public:
    // The builder holds a reference to its root, so the graph must outlive it.
    explicit GraphBuilder(GraphNode& root) : root_(root) {}

    // Adds a node by identifier. The text before "@" selects the kind the adapter looks for, and
    // the number after it only keeps identifiers apart.
    GraphNode* node(const char* id) { return host::fixture::AddGraphNode(root_, id); }
    // Without a value the port gets an empty constant, as used for ports that are fed.
    static GraphNode* in(GraphNode& node, std::string_view id, host::GraphConstant value = {}) {
        return host::fixture::AddInPort(node, host::String(id), std::move(value));
    }

    // A texture sampler; with a path, of wood.png in the document folder.
    GraphNode* sampler(bool withPath = true) {
        // count_ is shared by samplers and inverters, so every such node in one builder gets a
        // distinct number. Material nodes are numbered by hand under other prefixes.
        GraphNode* node = this->node(("texturesampler@" + std::to_string(++count_)).c_str());
        // The output port is added first, so feed, which takes the first child of the outputs,
        // connects from it.
        host::fixture::AddOutPort(*node, host::String(P.textureSamplerOutColor));
        if (withPath)
            in(*node, P.path, host::Filename("wood.png"));
        return node;
    }

    // An invert-colour node, its input fed by source (when given).
    GraphNode* inverter(GraphNode* source) {
        GraphNode* node = this->node(("rsmathinvcolor@" + std::to_string(++count_)).c_str());
        host::fixture::AddOutPort(*node, host::String(P.invertColorOut));
        GraphNode* input = in(*node, P.invertColorInput);
        if (source != nullptr)
            feed(*input, *source);
        return node;
    }

    // Connects the only output of source into port.
    static void feed(GraphNode& port, GraphNode& source) {
        // Outputs live under the child ">" and inputs under "<". The callback returns false after
        // the first child to stop the iteration, so a source must have at least one output.
        GraphNode* outputs = source.FindChild(">");
        const GraphNode* output = nullptr;
        outputs->GetChildren(
            [&](const GraphNode& child) {
                output = &child;
                return false;
            },
            host::ChildKinds::All);
        host::fixture::Connect(*output, port);
    }

private:
    GraphNode& root_;
    int count_ = 0;
};

class RedshiftNodes : public orvel::testing::RedshiftTest {
protected:
    // Setting the active space to Redshift makes ConvertMaterials route node materials to the
    // node-graph conversion. Another active space picks the standard conversion, as the dispatch
    // test shows.
    RedshiftNodes() { host::standin::SetActiveNodeSpaceId(RedshiftSpace); }

    // A new node material "Red" with a graph in the Redshift space.
    GraphBuilder newGraph() {
        // A node material of host type Mmaterial carrying a graph in the Redshift space; entry_
        // keeps it for convert and convertAlone.
        entry_ = &newMaterial(host::Mmaterial);
        return GraphBuilder(host::fixture::AddNodeGraph(*entry_->material, RedshiftSpace));
    }

    const OrvelMaterial& convert() { return RedshiftTest::convert(*entry_); }

    // The adapter's own result on a fresh record.
    bool convertAlone(OrvelMaterialV2& record) {
        // Calls the adapter directly, without ConvertMaterials, so its own return value and its
        // effect on a record of the caller's choosing can be checked.
        return RedshiftMaterialAdapter::ConvertNodeGraph(record,
                                                         AdapterInput{&session_, entry_, nullptr});
    }

    MaterialAssignmentKey* entry_ = nullptr;
};

using G = GraphBuilder;

}  // namespace

// Rows per kind. Colour 0.5 at weight 0.5 is 0.25 × 255 = 63.75, truncated to 63, giving #3F3F3F,
// while weight 0 leaves the default white instead of black. Each inverter between the sampler and
// the port flips the texture's inversion, so one gives true and two give false.
TEST_F(RedshiftNodes, ChainsOfTheFourKinds) {
    const struct {
        const char* name;
        std::function<void(G&)> build;
        ExpectedRecord expected;
    } rows[] = {
        {"weighted base",
         [](G& g) {
             GraphNode* m = g.node("standardmaterial@1");
             G::in(*m, P.standardBaseColor, Vector(0.5));
             G::in(*m, P.standardBaseColorWeight, 0.5);
         },
         {.diffuseColor = u"#3F3F3F", .slots = {}}},
        {"black base",
         [](G& g) {
             GraphNode* m = g.node("standardmaterial@1");
             G::in(*m, P.standardBaseColor, Vector(0.5));
             G::in(*m, P.standardBaseColorWeight, 0.0);
         },
         {.diffuseColor = u"#FFFFFF"}},
        {"base fed by a sampler",
         [](G& g) {
             G::feed(*G::in(*g.node("standardmaterial@1"), P.standardBaseColor, Vector(0.5)),
                     *g.sampler());
         },
         {.diffuseColor = u"#FFFFFF", .slots = {SLOT_DIFFUSE}, .inverted = {false}}},
        {"base through one inverter",
         [](G& g) {
             G::feed(*G::in(*g.node("standardmaterial@1"), P.standardBaseColor),
                     *g.inverter(g.sampler()));
         },
         {.diffuseColor = u"#FFFFFF", .slots = {SLOT_DIFFUSE}, .inverted = {true}}},
        {"base through two inverters",
         [](G& g) {
             G::feed(*G::in(*g.node("standardmaterial@1"), P.standardBaseColor),
                     *g.inverter(g.inverter(g.sampler())));
         },
         {.diffuseColor = u"#FFFFFF", .slots = {SLOT_DIFFUSE}, .inverted = {false}}},
        {"inverters in a loop",
         [](G& g) {
             // Two inverters feeding each other lead to no sampler, so the port's own red constant
             // is used and no texture is made.
             GraphNode* first = g.inverter(nullptr);
             GraphNode* second = g.inverter(first);
             G::feed(*first->FindChild("<")->FindChild(host::String(P.invertColorInput)), *second);
             G::feed(*G::in(*g.node("standardmaterial@1"), P.standardBaseColor, Vector(1, 0, 0)),
                     *second);
         },
         {.diffuseColor = u"#FF0000", .slots = {}}},
        {"car paint gloss",
         [](G& g) { G::in(*g.node("carpaint@1"), P.carpaintSpecGloss, 0.7); },
         {.roughness = 0.7f, .materialType = 3, .slots = {}}},
        {"car paint gloss fed by a sampler",
         [](G& g) {
             // Car paint's gloss of 0.7 becomes roughness 0.7 with type 3. A sampler on the gloss
             // port gives roughness 1 and an inverted texture, so an inverter in between turns
             // that back to false.
             G::feed(*G::in(*g.node("carpaint@1"), P.carpaintSpecGloss, 0.7), *g.sampler());
         },
         {.roughness = 1.0f, .materialType = 3, .slots = {SLOT_ROUGHNESS}, .inverted = {true}}},
        {"car paint gloss through one inverter",
         [](G& g) {
             G::feed(*G::in(*g.node("carpaint@1"), P.carpaintSpecGloss), *g.inverter(g.sampler()));
         },
         {.roughness = 1.0f, .materialType = 3, .slots = {SLOT_ROUGHNESS}, .inverted = {false}}},
        {"material and incandescent",
         [](G& g) {
             // With an incandescent node beside a material node, the record keeps its white
             // diffuse and takes the emission colour and strength from the incandescent node.
             G::in(*g.node("material@1"), P.materialDiffuseColor, Vector(1, 0, 0));
             GraphNode* light = g.node("incandescent@2");
             G::in(*light, P.incandescentColor, Vector(0, 1, 0));
             G::in(*light, P.incandescentIntensity, 2.0);
         },
         {.diffuseColor = u"#FFFFFF",
          .emissiveColor = u"#00FF00",
          .emissiveStrength = 2.0f,
          .emissiveSwitch = true}},
        {"standard material and car paint",
         [](G& g) {
             // With both a standard material and a car paint present, the record holds the car
             // paint's base colour and type 3. Its specular colour 0.5 at weight 0.5 gives 0.25.
             G::in(*g.node("standardmaterial@1"), P.standardBaseColor, Vector(1, 0, 0));
             GraphNode* paint = g.node("carpaint@2");
             G::in(*paint, P.carpaintBaseColor, Vector(0, 0, 1));
             G::in(*paint, P.carpaintSpecColor, Vector(0.5));
             G::in(*paint, P.carpaintSpecWeight, 0.5);
         },
         {.diffuseColor = u"#0000FF", .specular = 0.25f, .materialType = 3}},
        {"refraction without a weight",
         [](G& g) {
             // Refraction counts only with a weight. Without one, opacity stays 1, IOR stays 1.52
             // and the type is 0; full weight gives opacity 0, type 1 and the given 1.33.
             GraphNode* m = g.node("standardmaterial@1");
             G::in(*m, P.standardRefrColor, Vector(1));
             G::in(*m, P.standardReflIor, 1.33);
         },
         {.opacity = 1.0f, .ior = 1.52f, .materialType = 0}},
        {"refraction at full weight",
         [](G& g) {
             GraphNode* m = g.node("standardmaterial@1");
             G::in(*m, P.standardRefrColor, Vector(1));
             G::in(*m, P.standardRefrWeight, 1.0);
             G::in(*m, P.standardReflIor, 1.33);
         },
         {.opacity = 0.0f, .ior = 1.33f, .materialType = 1}},
        {"refraction fed by a sampler",
         [](G& g) {
             // A sampler on the refraction colour yields an inverted opacity texture and full
             // transparency. A sampler on the opacity colour keeps opacity 1 with type 6.
             G::feed(*G::in(*g.node("standardmaterial@1"), P.standardRefrColor), *g.sampler());
         },
         {.opacity = 0.0f, .materialType = 1, .slots = {SLOT_OPACITY}, .inverted = {true}}},
        {"opacity fed by a sampler",
         [](G& g) {
             G::feed(*G::in(*g.node("standardmaterial@1"), P.standardOpacityColor), *g.sampler());
         },
         {.opacity = 1.0f, .materialType = 6, .slots = {SLOT_OPACITY}}},
        {"emission at weight 0",
         [](G& g) {
             // Weight 0 keeps the emission colour but turns the switch off with strength 0. A
             // sampler on the colour gives white at strength 1 with the switch on.
             GraphNode* m = g.node("standardmaterial@1");
             G::in(*m, P.standardEmissionColor, Vector(1, 0, 0));
             G::in(*m, P.standardEmissionWeight, 0.0);
         },
         {.emissiveColor = u"#FF0000", .emissiveStrength = 0.0f, .emissiveSwitch = false}},
        {"emission fed by a sampler",
         [](G& g) {
             G::feed(*G::in(*g.node("standardmaterial@1"), P.standardEmissionColor), *g.sampler());
         },
         {.emissiveColor = u"#FFFFFF",
          .emissiveStrength = 1.0f,
          .emissiveSwitch = true,
          .slots = {SLOT_EMISSIVE}}},
        {"material chain",
         [](G& g) {
             // (0.2, 0.4, 0.6) gives 51, 102, 153, so #336699. Reflection 0.5 at weight 0.5 gives
             // specular 0.25, and refraction 1 at weight 0.5 gives opacity 0.5 and type 1.
             // Samplers on metalness and bump fill the metallic and normal slots, in that order.
             GraphNode* m = g.node("material@1");
             G::in(*m, P.materialDiffuseColor, Vector(0.2, 0.4, 0.6));
             G::in(*m, P.materialReflColor, Vector(0.5));
             G::in(*m, P.materialReflWeight, 0.5);
             G::in(*m, P.materialReflRoughness, 0.3);
             G::feed(*G::in(*m, P.materialReflMetalness), *g.sampler());
             G::in(*m, P.materialRefrColor, Vector(1));
             G::in(*m, P.materialRefrWeight, 0.5);
             G::in(*m, P.materialRefrIor, 1.2);
             G::feed(*G::in(*m, P.materialBumpInput), *g.sampler());
         },
         {.diffuseColor = u"#336699",
          .specular = 0.25f,
          .roughness = 0.3f,
          .metallic = 1.0f,
          .opacity = 0.5f,
          .ior = 1.2f,
          .bumpAmount = 1.0f,
          .materialType = 1,
          .slots = {SLOT_METALLIC, SLOT_NORMAL}}},
        {"a node found below another",
         [](G& g) {
             // A standard material below a group is still found. Its reflection colour 0.5, with
             // no weight set, becomes specular 0.5.
             GraphNode* group = g.node("group@1");
             G::in(*host::fixture::AddGraphNode(*group, "standardmaterial@2"), P.standardReflColor,
                   Vector(0.5));
         },
         {.specular = 0.5f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GraphBuilder graph = newGraph();
        row.build(graph);
        orvel::testing::expectRecord(convert(), row.expected);
    }
    // Every conversion records the kind "redshift 3.5", one entry per row.
    EXPECT_EQ(recordedKinds(), std::vector<std::string>(std::size(rows), "redshift 3.5"));
}

// A found image is used where it lies in the document folder, and nothing is copied to the cache;
// outputPath still gets the material, slot and file name. Each sampler's scale, offset and
// rotation become tiling, offsets and rotation, even when the sampler has no path and its texture
// is absent.
TEST_F(RedshiftNodes, TheSamplersImageIsUsedWhereItLiesWithItsTransform) {
    GraphBuilder graph = newGraph();
    GraphNode* withPath = graph.sampler();
    GraphNode* withoutPath = graph.sampler(false);
    for (GraphNode* sampler : {withPath, withoutPath}) {
        G::in(*sampler, P.textureSamplerScale, Vector2(2, 3));
        G::in(*sampler, P.textureSamplerOffset, Vector2(0.25, 0.5));
        G::in(*sampler, P.textureSamplerRotate, 45.0);
    }
    GraphNode* material = graph.node("standardmaterial@1");
    G::feed(*G::in(*material, P.standardBaseColor), *withPath);
    G::feed(*G::in(*material, P.standardEmissionColor), *withoutPath);

    const OrvelMaterial& record = convert();
    ASSERT_EQ(record.textures.size(), 2u);
    const OrvelTexture& found = *record.textures[0];
    EXPECT_TRUE(found.present);
    EXPECT_EQ(found.sourcePath, host::Filename(wood_));
    EXPECT_EQ(found.outputPath, host::Filename("Red_Diffuse Map_wood.png"));
    const OrvelTexture& missing = *record.textures[1];
    EXPECT_FALSE(missing.present);
    for (const OrvelTexture* texture : {&found, &missing}) {
        EXPECT_EQ(texture->uTiling, 2.0f);
        EXPECT_EQ(texture->vTiling, 3.0f);
        EXPECT_EQ(texture->uOffset, 0.25f);
        EXPECT_EQ(texture->vOffset, 0.5f);
        EXPECT_EQ(texture->rotation, 45.0f);
        EXPECT_FALSE(texture->localUv);
    }
    EXPECT_TRUE(cacheFiles().empty());  // nothing copied

    // A scale that is no pair, or a file that is not found, leaves the texture without a file.
    GraphBuilder second = newGraph();
    GraphNode* odd = second.sampler();
    // A scale given as a three-component vector instead of a pair, and a path to a file that is
    // not there, each leave their texture absent.
    G::in(*odd, P.textureSamplerScale, Vector(2, 3, 0));
    GraphNode* lost = second.sampler();
    // The path port is found by its name under the inputs child "<", and its constant is replaced.
    lost->FindChild("<")->FindChild("path")->SetConstant(host::Filename("lost.png"));
    GraphNode* other = second.node("standardmaterial@1");
    G::feed(*G::in(*other, P.standardBaseColor), *odd);
    G::feed(*G::in(*other, P.standardEmissionColor), *lost);
    const OrvelMaterial& failed = convert();
    ASSERT_EQ(failed.textures.size(), 2u);
    EXPECT_FALSE(failed.textures[0]->present);
    EXPECT_FALSE(failed.textures[1]->present);
}

// These are the adapter's own results. A graph only in another space still succeeds with the names
// set. A graph without a root fails, and a graph with none of the four kinds fails and leaves the
// diffuse default.
TEST_F(RedshiftNodes, ResultsWithoutAGraphAKindOrAWeight) {
    OrvelMaterialV2 record;
    {
        SCOPED_TRACE("no graph in the space");
        entry_ = &newMaterial(host::Mmaterial);
        host::fixture::AddNodeGraph(*entry_->material, "another.space");
        EXPECT_TRUE(convertAlone(record));
        EXPECT_EQ(record.displayName, u"Red");
    }
    {
        SCOPED_TRACE("a graph without a root");
        // Replaces the Redshift-space graph of the same material with one created without a root.
        entry_->material->SetNodeGraph(RedshiftSpace, std::make_unique<host::NodeGraph>(false));
        EXPECT_FALSE(convertAlone(record));
    }
    {
        SCOPED_TRACE("none of the four kinds");
        G::in(*newGraph().node("rsnoise@1"), P.standardBaseColor, Vector(1, 0, 0));
        EXPECT_FALSE(convertAlone(record));
        EXPECT_EQ(record.diffuseColor, u"#FFFFFF");
    }
    {
        // When iterating the group's children fails, the conversion fails and the standard
        // material below the group is not converted, so diffuse stays white.
        SCOPED_TRACE("below an element whose iteration fails");
        GraphBuilder graph = newGraph();
        GraphNode* group = graph.node("group@1");
        G::in(*host::fixture::AddGraphNode(*group, "standardmaterial@2"), P.standardBaseColor,
              Vector(1, 0, 0));
        graph.node("after@3");
        host::standin::SetChildIterationFails(*group, true);
        EXPECT_FALSE(convertAlone(record));
        EXPECT_EQ(record.diffuseColor, u"#FFFFFF");
    }
    {
        // A reflection weight given as a colour makes the conversion fail after the base colour is
        // taken. Diffuse is red, but specular, roughness and metallic keep their defaults even
        // though roughness and metalness are set.
        SCOPED_TRACE("a weight holding a colour");
        GraphNode* m = newGraph().node("standardmaterial@1");
        G::in(*m, P.standardBaseColor, Vector(1, 0, 0));
        G::in(*m, P.standardReflColor, Vector(1));
        G::in(*m, P.standardReflWeight, Vector(1));
        G::in(*m, P.standardReflRoughness, 0.9);
        G::in(*m, P.standardMetalness, 0.9);
        OrvelMaterialV2 fresh;
        EXPECT_FALSE(convertAlone(fresh));
        const OrvelMaterialV2 defaults;
        EXPECT_EQ(fresh.diffuseColor, u"#FF0000");
        EXPECT_EQ(fresh.specular, defaults.specular);
        EXPECT_EQ(fresh.roughness, defaults.roughness);
        EXPECT_EQ(fresh.metallic, defaults.metallic);
    }
    {
        // A real where a colour belongs is read as black, and a colour in the roughness port is
        // read as 0, and the conversion still succeeds.
        SCOPED_TRACE("a colour holding a real counts as black");
        GraphNode* m = newGraph().node("standardmaterial@1");
        G::in(*m, P.standardEmissionColor, 0.5);
        G::in(*m, P.standardReflRoughness, Vector(1));
        OrvelMaterialV2 fresh;
        EXPECT_TRUE(convertAlone(fresh));
        EXPECT_EQ(fresh.emissiveColor, u"#000000");
        EXPECT_EQ(fresh.roughness, 0.0f);
    }
    // A default entry with no material fails.
    MaterialAssignmentKey bare;
    EXPECT_FALSE(
        RedshiftMaterialAdapter::ConvertNodeGraph(record, AdapterInput{&session_, &bare, nullptr}));
}

// Each visited node is logged as "Id: " followed by its identifier, under the source
// "redshift_material_adapter". One search runs per kind: the first stops at the standard material
// after three lines, and each of the other three visits all three nodes, giving 3 + 3 × 3 = 12
// lines.
TEST_F(RedshiftNodes, EachVisitedNodeIsNamedOnTheDiagnosticOutput) {
    GraphBuilder graph = newGraph();
    graph.node("group@1");
    graph.node("standardmaterial@2");
    OrvelMaterialV2 record;
    ASSERT_TRUE(convertAlone(record));
    std::vector<std::string> lines;
    for (const host::DiagnosticLine& line : host::RecordedDiagnostics()) {
        EXPECT_EQ(line.source, host::String("redshift_material_adapter"));
        lines.push_back(line.text.ToUtf8());
    }
    // One search per kind; the first ends at the standard material.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"Id: root", "Id: group@1", "Id: standardmaterial@2"}));
    EXPECT_EQ(lines.size(), 3u + 3u * 3u);
}

// The same graph converts as Redshift while Redshift is the active space. With another space
// active, the material goes through the standard conversion, and each run records its kind.
TEST_F(RedshiftNodes, TheActiveSpacePicksTheConversion) {
    G::in(*newGraph().node("standardmaterial@1"), P.standardBaseColor, Vector(1, 0, 0));
    EXPECT_EQ(convert().diffuseColor, u"#FF0000");
    host::standin::SetActiveNodeSpaceId("another.space");
    EXPECT_EQ(convert().diffuseColor, u"#FFFFFF");  // a standard material without its colour on
    EXPECT_EQ(recordedKinds(), (std::vector<std::string>{"redshift 3.5", "standard"}));
}

namespace {

// A Redshift node material on its way to the renderer stand-in.
class RedshiftToRenderer : public orvel::testing::MaterialsToRenderer {
protected:
    // Prepares the session for a whole push: the document and cache folders point at fresh
    // temporary folders, and Redshift becomes the active space.
    void SetUp() override {
        MaterialsToRenderer::SetUp();
        session_.materialVersion = 1;
        session_.documentFolder = host::Filename(docFolder_);
        session_.cacheFolder = host::Filename(cache_);
        host::standin::SetActiveNodeSpaceId(RedshiftSpace);
    }

    std::filesystem::path docFolder_ = orvel::testing::makeTempFolder("doc");
    std::filesystem::path cache_ = orvel::testing::makeTempFolder("cache");
};

}  // namespace

// The sampler's relative "wood.png" is found in the document folder, and that full path reaches
// the renderer as Diffuse--Map while the base colour stays white.
TEST_F(RedshiftToRenderer, ANodeMaterialReachesTheRendererWithItsTexturePath) {
    const auto wood = docFolder_ / "wood.png";
    orvel::testing::writePng(wood, orvel::testing::Picture::filled(2, 2, {1, 2, 3}));
    auto doc = host::fixture::NewDocument(host::Filename(docFolder_ / "shot.c4d"));
    session_.document = doc.get();
    host::BaseMaterial* material = host::fixture::AddMaterial(*doc, "Red");
    GraphBuilder graph(host::fixture::AddNodeGraph(*material, RedshiftSpace));
    G::feed(*G::in(*graph.node("standardmaterial@1"), P.standardBaseColor), *graph.sampler());
    // The entry gives the material its name and the export name "Red", the name it arrives under
    // at the renderer.
    MaterialAssignmentKey entry;
    entry.material = material;
    entry.name = "Red";
    entry.exportName = "Red";
    ASSERT_TRUE(ConvertAndWriteMaterials(session_, {entry}));

    const std::u16string xml = received(u"Red");
    // The image where it lies in the document folder.
    EXPECT_NE(
        xml.find(u"<Diffuse--Map>" + host::Filename(wood).GetString().Units() + u"</Diffuse--Map>"),
        std::u16string::npos)
        << host::String(xml).ToUtf8();
    EXPECT_NE(xml.find(u"<Diffuse--(Color)>#FFFFFF</Diffuse--(Color)>"), std::u16string::npos);
}
