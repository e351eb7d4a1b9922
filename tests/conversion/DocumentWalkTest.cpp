// The document walk on its own: the unit factor, visibility, the two walk orders, what a visited
// object's polygon list holds, instance links and the texture tags that apply to an object.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ConversionFixture.h"
#include "host/TextConvert.h"
#include "host/standin/Fixture.h"
#include "orvel/conversion/DocumentWalk.h"

using namespace orvel::conversion;
namespace fixture = host::fixture;

namespace {

// Collects the UTF-8 names in list order, so walk results can be compared with plain string
// vectors. The names in each test are unique, so equal names mean the same objects.
std::vector<std::string> namesOf(const ObjectList& objects) {
    std::vector<std::string> names;
    for (const host::BaseObject* op : objects)
        names.push_back(op->GetName().ToUtf8());
    return names;
}

// Adds an object of type 5108 and flags it with OBJECT_MODIFIER. The polygon-list test expects
// nothing to be collected from it or from the polygon object below it.
host::BaseObject* addDeformer(host::BaseDocument& doc, const char* name,
                              host::BaseObject* parent = nullptr) {
    host::BaseObject* deformer = fixture::AddObject(doc, 5108, name, parent);
    deformer->SetInfo(host::OBJECT_MODIFIER);
    return deformer;
}

// host_ is declared before doc_, so it is constructed before the document and destroyed after it.
// Each test gets a fresh, empty document.
class Walk : public ::testing::Test {
protected:
    orvel::testing::ConversionHost host_;
    std::unique_ptr<host::BaseDocument> doc_ = fixture::NewDocument();
};

}  // namespace

// Each expected value is the scale 2.5 times the unit's size in centimetres: Metre gives 2.5 × 100
// = 250, Mile gives 2.5 × 160934 = 402335, and Yard gives 2.5 × 91.44 = 228.6. The cast value 11
// is outside the named units and still expects 2.5, which is a factor of 1.
TEST(UnitScale, CentimetresPerUnitOfTheDocument) {
    const struct {
        host::Unit unit;
        double centimetres;
    } cases[] = {
        {host::Unit::Kilometre, 250000.0},  {host::Unit::Metre, 250.0},
        {host::Unit::Centimetre, 2.5},      {host::Unit::Millimetre, 0.25},
        {host::Unit::Micrometre, 0.00025},  {host::Unit::Nanometre, 0.0000025},
        {host::Unit::Mile, 402335.0},       {host::Unit::Yard, 228.6},
        {host::Unit::Foot, 76.2},           {host::Unit::Inch, 6.35},
        {static_cast<host::Unit>(11), 2.5},
    };
    auto doc = fixture::NewDocument();
    for (const auto& c : cases) {
        // One document is reused across the cases. The trace prints the unit's integer value so
        // that a failing case can be told apart.
        SCOPED_TRACE(static_cast<int>(c.unit));
        doc->SetUnitScale(2.5, c.unit);
        EXPECT_DOUBLE_EQ(UnitScaleToCentimetres(doc.get()), c.centimetres);
    }
    // A null document and a document whose unit-scale parameter was removed both fall back to
    // exactly 1.0.
    EXPECT_EQ(UnitScaleToCentimetres(nullptr), 1.0);
    doc->RemoveParameter(
        host::DescID(host::DescLevel(host::DOCUMENT_DOCUNIT, host::DTYPE_UNITSCALE)));
    EXPECT_EQ(UnitScaleToCentimetres(doc.get()), 1.0);
}

TEST_F(Walk, SiblingChainsThenSubtreeOrder) {
    // A(B(C), D), E(F)
    auto* a = fixture::AddObject(*doc_, host::Onull, "A");
    auto* b = fixture::AddObject(*doc_, host::Onull, "B", a);
    fixture::AddObject(*doc_, host::Onull, "C", b);
    fixture::AddObject(*doc_, host::Onull, "D", a);
    auto* e = fixture::AddObject(*doc_, host::Onull, "E");
    fixture::AddObject(*doc_, host::Onull, "F", e);

    // Expected order: the top chain A, E is walked whole, then F, then B, D, then C. The chain met
    // last (E's children) is walked before the earlier one (A's children), and C comes only after
    // B's chain has been walked.
    ObjectList met;
    const ObjectVisitor record = [&](host::BaseObject* op) { met.push_back(op); };
    WalkSiblingChains(doc_->GetFirstObject(), record);
    EXPECT_EQ(namesOf(met), (std::vector<std::string>{"A", "E", "F", "B", "D", "C"}));

    met.clear();
    // WalkSubtree goes depth first below a, and the third argument decides whether a itself is
    // visited first. E and F are siblings of a, so they are never reached.
    WalkSubtree(a, record, true);
    EXPECT_EQ(namesOf(met), (std::vector<std::string>{"A", "B", "C", "D"}));
    met.clear();
    WalkSubtree(a, record, false);
    EXPECT_EQ(namesOf(met), (std::vector<std::string>{"B", "C", "D"}));
}

TEST_F(Walk, VisibilityByModeAncestorsAndDisplayFilter) {
    // A child's own ON overrides a parent's OFF, and its own OFF hides it under an ON parent.
    // UNDEF takes the state of the nearest ancestor that is not UNDEF. The value 3, outside the
    // three modes, is expected to hide the child.
    const struct {
        host::Int32 parentMode;
        host::Int32 childMode;
        bool childVisible;
    } cases[] = {
        {host::MODE_OFF, host::MODE_UNDEF, false}, {host::MODE_OFF, host::MODE_ON, true},
        {host::MODE_ON, host::MODE_UNDEF, true},   {host::MODE_UNDEF, host::MODE_UNDEF, true},
        {host::MODE_ON, host::MODE_OFF, false},    {host::MODE_ON, 3, false},
    };
    auto* grand = fixture::AddObject(*doc_, host::Onull, "Grand");
    auto* parent = fixture::AddObject(*doc_, host::Onull, "Parent", grand);
    auto* child = fixture::AddPolygon(*doc_, "Child", fixture::TriangleMesh(), parent);
    // The grandparent stays UNDEF through these cases, so only the parent and the child decide.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parentMode << " " << c.childMode);
        parent->SetEditorMode(c.parentMode);
        child->SetEditorMode(c.childMode);
        EXPECT_EQ(IsObjectVisible(*child), c.childVisible);
    }
    // An ancestor further up hides a default child as well.
    parent->SetEditorMode(host::MODE_UNDEF);
    child->SetEditorMode(host::MODE_UNDEF);
    grand->SetEditorMode(host::MODE_OFF);
    EXPECT_FALSE(IsObjectVisible(*child));
    grand->SetEditorMode(host::MODE_UNDEF);

    // Once a view filters with DISPLAYFILTER_POLYGON, the polygon child is hidden while the null
    // parent stays visible, so the filter acts by object type.
    EXPECT_TRUE(IsObjectVisible(*child));  // no view: nothing is filtered
    fixture::AddView(*doc_)->SetDisplayFilter(host::DISPLAYFILTER_POLYGON);
    EXPECT_FALSE(IsObjectVisible(*child));
    EXPECT_TRUE(IsObjectVisible(*parent));

    // Enabled is checked apart from visibility: setting the generator flag to 0 disables the
    // child.
    EXPECT_TRUE(IsObjectEnabled(*child));
    child->SetParameter(host::ID_BASEOBJECT_GENERATOR_FLAG, host::GeData(0));
    EXPECT_FALSE(IsObjectEnabled(*child));
}

TEST_F(Walk, PolygonListsFollowCachesNotDocumentChildren) {
    // A generator with a cache of Body(Wheel) and a document child; a deformed polygon object;
    // a control object; a deformer with a polygon object below it.
    auto* generator = fixture::AddObject(*doc_, 5159, "Generator");
    // SetCache returns the inserted cache root, so Wheel becomes a child of Body inside the cache
    // and not a document object.
    auto* body = generator->SetCache(fixture::MakePolygon("Body", fixture::CubeMesh()));
    body->InsertChild(fixture::MakePolygon("Wheel", fixture::CubeMesh()));
    fixture::AddPolygon(*doc_, "Child", fixture::TriangleMesh(), generator);
    auto* input = fixture::AddPolygon(*doc_, "Input", fixture::TriangleMesh(), generator);
    // Input is a document child marked as a control object, so it is listed only when the walk
    // asks for inputs.
    input->SetControlObject(true);

    auto* deformed = fixture::AddPolygon(*doc_, "Deformed", fixture::CubeMesh());
    deformed->SetCache(fixture::MakePolygon("Generated", fixture::CubeMesh()));
    // Deformed has both a cache and a deform cache. Only the deform cache's Bent is expected, so
    // it takes precedence over the object itself and its plain cache.
    deformed->SetDeformCache(fixture::MakePolygon("Bent", fixture::CubeMesh()));

    auto* bend = addDeformer(*doc_, "Bend");
    fixture::AddPolygon(*doc_, "UnderBend", fixture::TriangleMesh(), bend);
    auto* plain = fixture::AddPolygon(*doc_, "Plain", fixture::TriangleMesh());
    fixture::AddPolygon(*doc_, "PlainChild", fixture::TriangleMesh(), plain);

    // A generator lists its cache depth first, then its non-control document children, and with
    // includeInputs also its control objects. A control object asked directly gives nothing. The
    // deformer gives nothing, not even UnderBend. A plain polygon object lists itself but not
    // PlainChild.
    const struct {
        host::BaseObject* op;
        bool includeInputs;
        std::vector<std::string> polygons;
    } cases[] = {
        {generator, false, {"Body", "Wheel", "Child"}},
        {generator, true, {"Body", "Wheel", "Child", "Input"}},
        {input, false, {}},
        {deformed, false, {"Bent"}},
        {bend, false, {}},
        {plain, false, {"Plain"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op->GetName().ToUtf8());
        ObjectList list;
        // No tables are passed (nullptr), so only the list is filled; Opolygon is the type being
        // collected.
        CollectPolygonObjects(c.op, host::Opolygon, list, nullptr, c.includeInputs);
        EXPECT_EQ(namesOf(list), c.polygons);
    }
}

TEST_F(Walk, InstanceChainsEnterEachInstanceOnceAndEndAtACycle) {
    auto* cube = fixture::AddPolygon(*doc_, "Cube", fixture::CubeMesh());
    auto* i1 = fixture::AddInstance(*doc_, "I1", cube);
    auto* i2 = fixture::AddInstance(*doc_, "I2", i1);
    auto* a = fixture::AddInstance(*doc_, "A", nullptr);
    auto* b = fixture::AddInstance(*doc_, "B", a);
    a->SetParameter(host::INSTANCEOBJECT_LINK, host::GeData(host::BaseLink(b)));

    WalkTables tables;
    // Objects are met in document order: Cube, I1, I2, A, B. Each instance is listed only on its
    // direct target, so I2 appears under I1 and not under Cube. sources keeps targets in
    // first-seen order: Cube from I1, I1 from I2, B from A, then A from B, where the chain A -> B
    // -> A ends.
    WalkDocument(*doc_, tables, 1);
    EXPECT_EQ(namesOf(tables.instanceLists.at(cube)), (std::vector<std::string>{"I1"}));
    EXPECT_EQ(namesOf(tables.instanceLists.at(i1)), (std::vector<std::string>{"I2"}));
    EXPECT_EQ(namesOf(tables.instanceLists.at(b)), (std::vector<std::string>{"A"}));
    EXPECT_EQ(namesOf(tables.instanceLists.at(a)), (std::vector<std::string>{"B"}));
    EXPECT_EQ(namesOf(tables.sources), (std::vector<std::string>{"Cube", "I1", "B", "A"}));
    // The instance I2 gets no polygon list of its own.
    EXPECT_TRUE(tables.polygonsOf(i2).empty());

    // Only the one cycle line is expected, although both A and B start a chain into the cycle.
    std::vector<std::string> lines;
    for (const auto& line : host::RecordedDiagnostics())
        lines.push_back(line.text.ToUtf8());
    // Once per cycle, from where the walk first met it.
    EXPECT_EQ(lines, (std::vector<std::string>{"Instance links form a cycle: A -> B -> A"}));
}

namespace {

// The instance lists as every chain followed whole from every instance gives them: a target
// already on the chain ends it. Kept as the measure of the walk's own, shorter way.
void followWhole(host::BaseObject* start, WalkTables& tables) {
    // The chain holds every object followed from start, and a target already on it ends the walk.
    // Example with A -> B -> A: starting from A, B's list gets A, then A is already on the chain
    // and the walk stops. So A's list gets B only when B is itself a start.
    ObjectList chain{start};
    for (host::BaseObject* current = start; current->GetType() == host::Oinstance;) {
        auto* target = dynamic_cast<host::BaseObject*>(
            current->GetParameterData(host::INSTANCEOBJECT_LINK).GetLink());
        if (target == nullptr || std::find(chain.begin(), chain.end(), target) != chain.end())
            return;
        // try_emplace adds an empty list only for a new target, and that is the one moment the
        // target joins sources, which keeps first-seen order.
        auto [it, isNew] = tables.instanceLists.try_emplace(target);
        if (isNew)
            tables.sources.push_back(target);
        // A shared tail is followed again from every start, so current is added only if it is not
        // yet on the target's list.
        if (std::find(it->second.begin(), it->second.end(), current) == it->second.end())
            it->second.push_back(current);
        chain.push_back(target);
        current = target;
    }
}

}  // namespace

// Random link graphs: chains, shared tails, cycles entered from several places, links to
// nothing. Each instance is walked as the document walk meets it; the lists and the order of
// the sources must be exactly those of following every chain whole.
TEST_F(Walk, InstanceChainsGiveTheListsOfFollowingEveryChainWhole) {
    // A fixed seed keeps the 300 graphs the same on every run.
    std::mt19937 random(45);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        auto doc = fixture::NewDocument();
        // Between 2 and 13 instances are made, all first with no link, so that any of them can
        // later be a target.
        const int count = 2 + static_cast<int>(random() % 12);
        std::vector<host::BaseObject*> objects;
        auto* plane = fixture::AddPolygon(*doc, "Plane", fixture::TriangleMesh());
        for (int i = 0; i < count; ++i) {
            const host::String name = host::String("I") + host::StringFromInt(i);
            objects.push_back(fixture::AddInstance(*doc, name, nullptr));
        }
        for (host::BaseObject* op : objects) {
            // pick runs from 0 to count + 1. Below count it links to an instance, possibly the
            // same one. Exactly count links to the plane, and count + 1 links to nothing.
            const auto pick = random() % (count + 2);
            host::BaseObject* target = pick < static_cast<unsigned>(count)    ? objects[pick]
                                       : pick == static_cast<unsigned>(count) ? plane
                                                                              : nullptr;
            op->SetParameter(host::INSTANCEOBJECT_LINK, host::GeData(host::BaseLink(target)));
        }
        // The list is shuffled so the walk meets the instances in an order other than the order
        // they were created in.
        std::shuffle(objects.begin(), objects.end(), random);

        WalkTables walked;
        WalkTables whole;
        for (host::BaseObject* op : objects) {
            ObjectList polygons;
            // Passing &walked makes the collection fill the instance tables as each instance is
            // visited; the polygon list itself is discarded.
            CollectPolygonObjects(op, host::Opolygon, polygons, &walked, false);
            followWhole(op, whole);
        }
        // ASSERT stops the test on a mismatch before the at() lookups below could throw.
        ASSERT_EQ(namesOf(walked.sources), namesOf(whole.sources));
        for (host::BaseObject* source : whole.sources)
            EXPECT_EQ(namesOf(walked.instanceLists.at(source)),
                      namesOf(whole.instanceLists.at(source)));
    }
}

TEST_F(Walk, TextureTagsOfAncestorsComeFirstOutermostFirst) {
    auto* outerMaterial = fixture::AddMaterial(*doc_, "Outer");
    auto* innerMaterial = fixture::AddMaterial(*doc_, "Inner");
    auto* ownMaterial = fixture::AddMaterial(*doc_, "Own");
    auto* outer = fixture::AddObject(*doc_, host::Onull, "Outer");
    // Outer carries an unrestricted tag, which the leaf inherits, and a tag restricted to Top,
    // which the leaf does not inherit.
    auto* outerTag = fixture::AddTextureTag(*outer, outerMaterial);
    fixture::AddTextureTag(*outer, innerMaterial,
                           {.restriction = "Top"});  // restricted: not inherited
    auto* inner = fixture::AddObject(*doc_, host::Onull, "Inner", outer);
    auto* innerTag = fixture::AddTextureTag(*inner, innerMaterial);
    auto* leaf = fixture::AddPolygon(*doc_, "Leaf", fixture::CubeMesh(), inner);
    // The leaf's own tags are kept even when restricted, and the second one has no material.
    auto* ownTag = fixture::AddTextureTag(*leaf, ownMaterial, {.restriction = "Top"});
    auto* emptyTag = fixture::AddTextureTag(*leaf, nullptr);

    MaterialAssignmentSet set;
    std::unordered_map<host::BaseObject*, TagList> tagLists;
    // The data dirty count is read first, to check later that exactly one increment follows.
    const host::UInt32 dataBefore = leaf->GetDirty(host::DIRTYFLAGS_DATA);
    ASSERT_TRUE(CollectTextureAssignments(*leaf, {leaf}, set, tagLists, 1));
    // Once inherited for the visited object, once for the polygon object (here the same), then
    // its own tags, restricted or not.
    EXPECT_EQ(tagLists.at(leaf),
              (TagList{outerTag, innerTag, outerTag, innerTag, ownTag, emptyTag}));
    // The list holds six tags but the set holds three entries, matching the three materials Outer,
    // Inner and Own.
    EXPECT_EQ(set.size(), 3u);
    // A tag without a material makes the next sync see the object as changed.
    EXPECT_EQ(leaf->GetDirty(host::DIRTYFLAGS_DATA), dataBefore + 1);
    // Every material met got an export name, and the batches are named after it.
    for (const host::BaseMaterial* material : {outerMaterial, innerMaterial, ownMaterial})
        EXPECT_TRUE(material->FindUniqueID(LabelRecordId).has_value());
    // A tag's material name is the material's LabelRecordId unique id, converted to a wide string.
    EXPECT_EQ(TextureTagMaterialName(*leaf, *ownTag),
              host::ToWString(host::String(*ownMaterial->FindUniqueID(LabelRecordId))));
    // With no material on the tag, the name falls back to the object's own name.
    EXPECT_EQ(TextureTagMaterialName(*leaf, *emptyTag), u"Leaf");
}
