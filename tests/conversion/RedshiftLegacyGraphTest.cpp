// Redshift materials of the plug-in's own type: the classic graph in the "Node" branch, its
// material node's parameters and the samplers on its ports.
#include <gtest/gtest.h>

#include "RedshiftFixture.h"
#include "host/standin/NodeGraphs.h"

using namespace orvel::conversion;
using namespace Orvel;
using host::GvNode;
using host::Vector;
using orvel::testing::ExpectedRecord;

namespace {

// Each newGraph call adds a fresh material "Red" of RedshiftMaterialType with a "Node" branch and
// remembers its entry, so convert() always converts the most recently built graph.
class RedshiftLegacy : public orvel::testing::RedshiftTest {
public:
    // A new material "Red" with a "Node" branch; returns the branch's root.
    host::BaseList2D& newGraph() {
        entry_ = &newMaterial(RedshiftMaterialType);
        return *host::fixture::AddGraphRoot(*entry_->material, "Node");
    }

    // A texture sampler of wood.png, tiled twice.
    GvNode* sampler(host::BaseList2D& parent) {
        // The file name is set through a two-level parameter path. 10011 holds the tiling: the
        // image test reads (2, 2, 0) back as a u and v tiling of 2.
        GvNode* node = host::fixture::AddGvNode(parent, "TextureSampler");
        node->SetParameter({host::DescLevel(1000, 130), host::DescLevel(10000, 1036765)},
                           host::String("wood.png"));
        node->SetParameter(10011, Vector(2, 2, 0));
        return node;
    }

    // Feeds the node's input port from an output of source.
    static void feed(GvNode& node, host::Int32 port, const host::BaseList2D& source) {
        // Adds the input port on node and connects it from source, so the port is fed instead of
        // holding a constant.
        host::fixture::ConnectGv(*node.AddInPort(port), source);
    }

protected:
    // Converts the entry left by the last newGraph; entry_ starts null, so newGraph must be called
    // first.
    const OrvelMaterial& convert() { return RedshiftTest::convert(*entry_); }

    MaterialAssignmentKey* entry_ = nullptr;
};

// Sets several parameters of a node in the order given.
void setParams(GvNode& node, std::initializer_list<std::pair<host::Int32, host::GeData>> values) {
    for (const auto& [id, value] : values)
        node.SetParameter(id, value);
}

}  // namespace

TEST_F(RedshiftLegacy, MaterialNodeParametersAndPorts) {
    const struct {
        const char* name;
        std::function<void(RedshiftLegacy&, host::BaseList2D& root, GvNode& material)> build;
        ExpectedRecord expected;
    } rows[] = {
        {"diffuse",
         [](auto&, auto&, GvNode& m) {
             setParams(m, {{10000, Vector(1, 0.5, 0.25)}, {10001, 1.0}});
         },
         {.diffuseColor = u"#FF7F3F"}},
        {"emission",
         [](auto&, auto&, GvNode& m) {
             setParams(m, {{10060, Vector(1, 0, 0)}, {10061, 2.0}});
         },
         {.emissiveColor = u"#FF0000", .emissiveStrength = 1.0f, .emissiveSwitch = true}},
        {"specular",
         [](auto&, auto&, GvNode& m) {
             setParams(m, {{10005, Vector(0.2, 0.5, 0.8)}, {10006, 0.5}});
         },
         {.specular = 0.25f}},
        {"transparency",
         [](auto&, auto&, GvNode& m) {
             setParams(m, {{10019, Vector(0.4)}, {10020, 0.5}});
         },
         {.opacity = 0.8f, .materialType = 1}},
        {"metallic by range 1.5",
         [](auto&, auto&, GvNode& m) {
             // With 10012 set to 3, the value in 10018 gives metallic 0 for 1.5, but 1 for both
             // 0.5 and 4.
             setParams(m, {{10012, 3}, {10018, 1.5}});
         },
         {.metallic = 0.0f}},
        {"metallic by range 0.5",
         [](auto&, auto&, GvNode& m) {
             setParams(m, {{10012, 3}, {10018, 0.5}});
         },
         {.metallic = 1.0f}},
        {"metallic by range 4",
         [](auto&, auto&, GvNode& m) {
             setParams(m, {{10012, 3}, {10018, 4.0}});
         },
         {.metallic = 1.0f}},
        {"metallic colour",
         [](auto&, auto&, GvNode& m) {
             // A grey 0.9 metallic colour also sets diffuse to #E5E5E5, since 229.5 truncates to
             // 229.
             setParams(m, {{10012, 1}, {10013, Vector(0.9)}});
         },
         {.diffuseColor = u"#E5E5E5", .metallic = 0.9f}},
        {"metallic value",
         [](auto&, auto&, GvNode& m) {
             setParams(m, {{10012, 2}, {10017, 0.3}});
         },
         {.metallic = 0.3f}},
        {"diffuse sampler",
         [](RedshiftLegacy& t, host::BaseList2D& root, GvNode& m) {
             // With a sampler on the diffuse port the colour comes from the weight alone: 0.5
             // gives 127, #7F7F7F, and the texture fills the diffuse slot.
             setParams(m, {{10001, 0.5}});
             feed(m, 10000, *t.sampler(root));
         },
         {.diffuseColor = u"#7F7F7F", .slots = {SLOT_DIFFUSE}}},
        {"transparency from any node",
         [](auto&, host::BaseList2D& root, GvNode& m) {
             // A non-sampler node on the transparency port counts as full transparency, 1 − 1 ×
             // 0.5 = 0.5, and makes no texture.
             setParams(m, {{10020, 0.5}});
             feed(m, 10019, *host::fixture::AddGvNode(root, "Noise"));
         },
         {.opacity = 0.5f, .materialType = 1}},
        {"alpha sampler",
         [](RedshiftLegacy& t, host::BaseList2D& root, GvNode& m) {
             // A sampler on 10059 gives an opacity texture with type 6 and leaves opacity at 1.
             // Combined with transparency, the transparency's opacity and type 1 win while the
             // texture stays.
             feed(m, 10059, *t.sampler(root));
         },
         {.opacity = 1.0f, .materialType = 6, .slots = {SLOT_OPACITY}}},
        {"alpha sampler under transparency",
         [](RedshiftLegacy& t, host::BaseList2D& root, GvNode& m) {
             setParams(m, {{10019, Vector(0.4)}, {10020, 0.5}});
             feed(m, 10059, *t.sampler(root));
         },
         {.opacity = 0.8f, .materialType = 1, .slots = {SLOT_OPACITY}}},
        {"bump through a bump map",
         [](RedshiftLegacy& t, host::BaseList2D& root, GvNode& m) {
             // Bump reaches the normal slot with amount 1 only through a BumpMap node. A sampler
             // fed straight into the port adds no texture and leaves the amount at 0.1.
             GvNode* bump = host::fixture::AddGvNode(root, "BumpMap");
             feed(*bump, 10000, *t.sampler(root));
             feed(m, 10062, *bump);
         },
         {.bumpAmount = 1.0f, .slots = {SLOT_NORMAL}}},
        {"bump port fed straight by a sampler",
         [](RedshiftLegacy& t, host::BaseList2D& root, GvNode& m) {
             feed(m, 10062, *t.sampler(root));
         },
         {.bumpAmount = 0.1f, .slots = {}}},  // the record's default
        {"emission sampler, specular, roughness and metallic ports",
         [](RedshiftLegacy& t, host::BaseList2D& root, GvNode& m) {
             // The specular weight 0.75 stays the specular value while a sampler is on its colour
             // port. A noise node on 10007 sets roughness 1 without a texture, and the textures
             // come out in the order emissive, specular, metallic.
             setParams(m, {{10006, 0.75}});
             feed(m, 10060, *t.sampler(root));
             feed(m, 10005, *t.sampler(root));
             feed(m, 10007, *host::fixture::AddGvNode(root, "Noise"));
             feed(m, 10017, *t.sampler(root));
         },
         {.specular = 0.75f,
          .roughness = 1.0f,
          .metallic = 1.0f,
          .slots = {SLOT_EMISSIVE, SLOT_SPECULAR, SLOT_METALLIC}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        host::BaseList2D& root = newGraph();
        // Each row's graph gets its own material node under the root, handed to the row so it can
        // set parameters and feed ports; every conversion keeps "Red" as the display name.
        row.build(*this, root, *host::fixture::AddGvNode(root, "Material"));
        const OrvelMaterial& record = convert();
        orvel::testing::expectRecord(record, row.expected);
        EXPECT_EQ(record.displayName, u"Red");
    }
}

// The sampler's image is copied into the cache under the material name, the second-generation slot
// name and the file name. sourcePath points at the copy, and outputPath holds just that name. The
// node's 10012 offset and 10013 rotation arrive along with the tiling of 2, and localUv stays off.
TEST_F(RedshiftLegacy, ASamplersImageIsCopiedWithTheNodesTransform) {
    host::BaseList2D& root = newGraph();
    GvNode* material = host::fixture::AddGvNode(root, "Material");
    GvNode* wood = sampler(root);
    setParams(*wood, {{10012, Vector(0.25, 0.5, 0)}, {10013, 30.0}});
    feed(*material, 10000, *wood);
    const OrvelMaterial& record = convert();
    ASSERT_EQ(record.textures.size(), 1u);
    const OrvelTexture& texture = *record.textures[0];
    EXPECT_TRUE(texture.present);
    EXPECT_EQ(texture.outputPath, host::Filename("Red_Diffuse Map_wood.png"));
    EXPECT_EQ(texture.sourcePath, host::Filename(cache_ / "Red_Diffuse Map_wood.png"));
    EXPECT_TRUE(std::filesystem::exists(cache_ / "Red_Diffuse Map_wood.png"));
    EXPECT_EQ(texture.uTiling, 2.0f);
    EXPECT_EQ(texture.vTiling, 2.0f);
    EXPECT_EQ(texture.uOffset, 0.25f);
    EXPECT_EQ(texture.vOffset, 0.5f);
    EXPECT_EQ(texture.rotation, 30.0f);
    EXPECT_FALSE(texture.localUv);

    // A sampler without a file, or with one of an unsupported kind, gives a texture without one.
    for (const char* file : {"", "wood.gif", "missing.png"}) {
        // An empty file name, a .gif and a file that does not exist each still give one texture in
        // the slot, marked absent.
        SCOPED_TRACE(file);
        wood->SetParameter({host::DescLevel(1000, 130), host::DescLevel(10000, 1036765)},
                           host::String(file));
        const OrvelMaterial& without = convert();
        ASSERT_EQ(without.textures.size(), 1u);
        EXPECT_FALSE(without.textures[0]->present);
    }
}

// The standard material node uses other ids. Grey 0.5 at 10012 with weight 1 gives opacity 0.5,
// 10004 gives metallic 0.4, and green at strength 4 gives strength 2. A sampler on 10044 adds an
// opacity texture with type 6 even though opacity is 0.5.
TEST_F(RedshiftLegacy, StandardMaterialNode) {
    host::BaseList2D& root = newGraph();
    GvNode* standard = host::fixture::AddGvNode(root, "StandardMaterial");
    setParams(
        *standard,
        {{10012, Vector(0.5)}, {10013, 1.0}, {10004, 0.4}, {10042, Vector(0, 1, 0)}, {10043, 4.0}});
    feed(*standard, 10044, *sampler(root));
    orvel::testing::expectRecord(convert(), {.emissiveColor = u"#00FF00",
                                             .emissiveStrength = 2.0f,
                                             .metallic = 0.4f,
                                             .opacity = 0.5f,
                                             .materialType = 6,
                                             .slots = {SLOT_OPACITY}});

    // A sampler on the transparency port: nothing passes, transparent.
    host::BaseList2D& second = newGraph();
    GvNode* clear = host::fixture::AddGvNode(second, "StandardMaterial");
    feed(*clear, 10012, *sampler(second));
    orvel::testing::expectRecord(convert(),
                                 {.opacity = 0.0f, .materialType = 1, .slots = {SLOT_OPACITY}});
}

// The search goes level by level. Of two material nodes at equal depth, the first added wins. A
// standard material directly under the root beats a deeper material node added before it. A plain
// BaseList2D whose 1001 text reads "Material" is passed over for the GvNode below it.
TEST_F(RedshiftLegacy, TheFirstMaterialNodeBreadthFirstIsConverted) {
    {
        SCOPED_TRACE("two material nodes");
        host::BaseList2D& root = newGraph();
        GvNode* first =
            host::fixture::AddGvNode(*host::fixture::AddGvNode(root, "Group"), "Material");
        setParams(*first, {{10000, Vector(1, 0, 0)}, {10001, 1.0}});
        GvNode* second =
            host::fixture::AddGvNode(*host::fixture::AddGvNode(root, "Group"), "Material");
        setParams(*second, {{10000, Vector(0, 0, 1)}, {10001, 1.0}});
        EXPECT_EQ(convert().diffuseColor, u"#FF0000");
    }
    {
        SCOPED_TRACE("a standard material one level above");
        host::BaseList2D& root = newGraph();
        GvNode* deeper =
            host::fixture::AddGvNode(*host::fixture::AddGvNode(root, "Group"), "Material");
        setParams(*deeper, {{10000, Vector(1, 0, 0)}, {10001, 1.0}});
        GvNode* higher = host::fixture::AddGvNode(root, "StandardMaterial");
        setParams(*higher, {{10000, Vector(0, 1, 0)}, {10001, 1.0}});
        EXPECT_EQ(convert().diffuseColor, u"#00FF00");
    }
    {
        SCOPED_TRACE("a class text on a node of another type");
        host::BaseList2D& root = newGraph();
        host::BaseList2D* other = root.Children().Append(std::make_unique<host::BaseList2D>(5000));
        other->SetParameter(1001, host::String("Material"));
        other->SetParameter(10000, Vector(1, 0, 0));
        other->SetParameter(10001, 1.0);
        GvNode* real = host::fixture::AddGvNode(*other, "Material");
        setParams(*real, {{10000, Vector(0, 0, 1)}, {10001, 1.0}});
        EXPECT_EQ(convert().diffuseColor, u"#0000FF");
    }
    {
        SCOPED_TRACE("a port fed by a node of another type");
        host::BaseList2D& root = newGraph();
        GvNode* material = host::fixture::AddGvNode(root, "Material");
        setParams(*material, {{10020, 0.5}});
        host::BaseList2D* other = root.Children().Append(std::make_unique<host::BaseList2D>(5000));
        feed(*material, 10019, *other);
        // A port fed by such a plain object leaves opacity at 1, as if unfed, despite the weight
        // of 0.5.
        EXPECT_EQ(convert().opacity, 1.0f);
    }
}

// Conversion looks only at the "Node" branch, so the material node under "Other" is ignored. An
// empty "Node" branch still succeeds, setting only the name and display name. A default entry
// fails. After the two calls the recorded kinds hold "redshift 3.0" twice, and the adapter lookup
// maps RedshiftMaterialType to ConvertLegacyGraph.
TEST_F(RedshiftLegacy, WithoutANodeBranchOnlyTheNamesAreSet) {
    MaterialAssignmentKey& entry = newMaterial(RedshiftMaterialType);
    host::GvNode* elsewhere = host::fixture::AddGvNode(
        *host::fixture::AddGraphRoot(*entry.material, "Other"), "Material");
    setParams(*elsewhere, {{10000, Vector(1, 0, 0)}, {10001, 1.0}});
    entry.material->AddBranch("Node");  // empty, and the last of its name
    OrvelMaterialV2 record;
    EXPECT_TRUE(RedshiftMaterialAdapter::ConvertLegacyGraph(
        record, AdapterInput{&session_, &entry, nullptr}));
    EXPECT_EQ(record.name, u"Red");
    EXPECT_EQ(record.displayName, u"Red");
    EXPECT_EQ(record.diffuseColor, OrvelMaterialV2().diffuseColor);

    MaterialAssignmentKey bare;
    EXPECT_FALSE(RedshiftMaterialAdapter::ConvertLegacyGraph(
        record, AdapterInput{&session_, &bare, nullptr}));
    EXPECT_EQ(recordedKinds(), (std::vector<std::string>{"redshift 3.0", "redshift 3.0"}));
    EXPECT_EQ(FindMaterialAdapter(RedshiftMaterialType),
              &RedshiftMaterialAdapter::ConvertLegacyGraph);
}
