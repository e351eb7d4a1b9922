// Node graphs of materials: classic graphs in material branches, with their nodes' input ports
// and connections, and node graphs per node space, with element trees, connections, constants
// and failing iterations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/BaseMaterial.h"
#include "host/GvNode.h"
#include "host/NodeGraph.h"
#include "host/standin/NodeGraphs.h"
#include "host/standin/Plugins.h"

using namespace host;

TEST(ClassicGraph, BranchesListTheirNamesAndFirstNodesUpToTheCount) {
    BaseMaterial material(1036224);
    BranchInfo none[1];
    // A material without branches fills nothing and returns 0.
    EXPECT_EQ(material.GetBranchInfo(none, 1), 0);

    // Each graph root added opens a branch named "Node" headed by that root, while AddBranch opens
    // a branch with no head.
    BaseList2D* first = fixture::AddGraphRoot(material, "Node");
    material.AddBranch("Empty");
    BaseList2D* third = fixture::AddGraphRoot(material, "Node");
    BranchInfo branches[4];
    // GetBranchInfo fills entries in the order the branches were added and returns how many it
    // filled; with room for 4 it fills 3.
    ASSERT_EQ(material.GetBranchInfo(branches, 4), 3);
    EXPECT_EQ(branches[0].name, String("Node"));
    EXPECT_EQ(branches[0].head, first);
    EXPECT_EQ(branches[1].name, String("Empty"));
    EXPECT_EQ(branches[1].head, nullptr);
    EXPECT_EQ(branches[2].head, third);
    // With room for only 2 it stops at 2, although three branches exist.
    EXPECT_EQ(material.GetBranchInfo(branches, 2), 2);
}

TEST(ClassicGraph, NodesNestWithTheirClassTextAndInputPortsInOrder) {
    BaseMaterial material(1036224);
    BaseList2D* root = fixture::AddGraphRoot(material, "Node");
    GvNode* shader = fixture::AddGvNode(*root, "Material");
    GvNode* sampler = fixture::AddGvNode(*shader, "TextureSampler");
    // Each GvNode is added beneath the one before, so DownNode walks root, shader, sampler.
    EXPECT_EQ(root->DownNode(), shader);
    EXPECT_EQ(shader->DownNode(), sampler);
    EXPECT_EQ(shader->GetType(), Gvnode);
    // The class text given to AddGvNode is stored as the node's GV_NODE_CLASS parameter.
    EXPECT_EQ(sampler->GetParameterData(GV_NODE_CLASS).GetString(), String("TextureSampler"));

    GvPort* colour = shader->AddInPort(10000);
    GvPort* weight = shader->AddInPort(10001);
    fixture::ConnectGv(*colour, *sampler);
    ASSERT_EQ(shader->GetInPortCount(), 2);
    // In ports are indexed in the order they were added.
    EXPECT_EQ(shader->GetInPort(0), colour);
    EXPECT_EQ(shader->GetInPort(1)->GetMainID(), 10001);
    // An index past the end or below zero gives null instead of failing.
    EXPECT_EQ(shader->GetInPort(2), nullptr);
    EXPECT_EQ(shader->GetInPort(-1), nullptr);
    EXPECT_EQ(colour->GetIncomingNode(), sampler);
    // A port without a connection has no incoming node.
    EXPECT_EQ(weight->GetIncomingNode(), nullptr);

    // A connection whose node is gone reads as none.
    sampler->Remove();
    EXPECT_EQ(colour->GetIncomingNode(), nullptr);
}

namespace {

// The identifiers of an element's children, or "failed".
std::vector<std::string> childIds(const GraphNode& element, ChildKinds kinds) {
    std::vector<std::string> ids;
    // The "failed" marker stands in for the list when GetChildren reports failure, so a failed
    // iteration is never mistaken for an empty one; each visit returns true to keep going.
    if (!element.GetChildren(
            [&](const GraphNode& child) {
                ids.push_back(child.GetId().ToUtf8());
                return true;
            },
            kinds))
        return {"failed"};
    return ids;
}

}  // namespace

TEST(NodeGraph, TheActiveNodeSpaceIsSetByTestsAndClearedByTheReset) {
    // Empty until a test sets it.
    EXPECT_EQ(GetActiveNodeSpaceId(), String());
    standin::SetActiveNodeSpaceId("space.a");
    EXPECT_EQ(GetActiveNodeSpaceId(), String("space.a"));
    // The reset clears it again, so later tests start without an active space.
    ResetHostState();
    EXPECT_EQ(GetActiveNodeSpaceId(), String());
}

TEST(NodeGraph, AMaterialHoldsOneGraphPerSpace) {
    BaseMaterial material;
    // A material starts with no graph for any space.
    EXPECT_EQ(material.GetNodeGraph("space.a"), nullptr);
    GraphNode& first = fixture::AddNodeGraph(material, "space.a");
    ASSERT_NE(material.GetNodeGraph("space.a"), nullptr);
    EXPECT_EQ(material.GetNodeGraph("space.a")->GetRoot(), &first);
    EXPECT_EQ(material.GetNodeGraph("space.b"), nullptr);

    // Adding a graph for a space that already has one replaces it, so its root becomes the new
    // one.
    GraphNode& second = fixture::AddNodeGraph(material, "space.a");
    EXPECT_EQ(material.GetNodeGraph("space.a")->GetRoot(), &second);
    // A graph can be stored without a root, and GetRoot then gives null.
    material.SetNodeGraph("space.b", std::make_unique<NodeGraph>(false));
    EXPECT_EQ(material.GetNodeGraph("space.b")->GetRoot(), nullptr);
}

TEST(NodeGraph, ChildrenIterateInOrderNodesOnlyOrAll) {
    BaseMaterial material;
    GraphNode& root = fixture::AddNodeGraph(material, "space.a");
    GraphNode* a = fixture::AddGraphNode(root, "a@1");
    fixture::AddGraphNode(root, "b@2");
    fixture::AddInPort(*a, "a.in");
    fixture::AddOutPort(*a, "a.out");
    fixture::AddGraphNode(*a, "inner@3");

    // Nodes lists only child nodes, in the order added; ports are skipped.
    EXPECT_EQ(childIds(root, ChildKinds::Nodes), (std::vector<std::string>{"a@1", "b@2"}));
    EXPECT_EQ(childIds(*a, ChildKinds::Nodes), (std::vector<std::string>{"inner@3"}));
    // All puts the two port lists "<" and ">" first, then the child nodes; the "<" list holds the
    // in ports.
    EXPECT_EQ(childIds(*a, ChildKinds::All), (std::vector<std::string>{"<", ">", "inner@3"}));
    EXPECT_EQ(childIds(*a->FindChild("<"), ChildKinds::All), (std::vector<std::string>{"a.in"}));

    // A visit that returns false stops the iteration, which still succeeds.
    int visits = 0;
    // The first visit returns false because 1 < 1 fails, so exactly one element is visited and
    // GetChildren still returns true.
    EXPECT_TRUE(root.GetChildren([&](const GraphNode&) { return ++visits < 1; }, ChildKinds::All));
    EXPECT_EQ(visits, 1);

    // Failure is set per element: a fails while root still lists its children, and clearing the
    // flag restores a.
    standin::SetChildIterationFails(*a, true);
    EXPECT_EQ(childIds(*a, ChildKinds::All), (std::vector<std::string>{"failed"}));
    EXPECT_EQ(childIds(root, ChildKinds::Nodes), (std::vector<std::string>{"a@1", "b@2"}));
    standin::SetChildIterationFails(*a, false);
    EXPECT_EQ(childIds(*a, ChildKinds::Nodes), (std::vector<std::string>{"inner@3"}));
}

TEST(NodeGraph, APortListsItsIncomingConnectionsInOrderWithTheirNodes) {
    BaseMaterial material;
    GraphNode& root = fixture::AddNodeGraph(material, "space.a");
    GraphNode* sampler = fixture::AddGraphNode(root, "sampler@1");
    GraphNode* invert = fixture::AddGraphNode(root, "invert@2");
    GraphNode* shader = fixture::AddGraphNode(root, "shader@3");
    const GraphNode* samplerOut = fixture::AddOutPort(*sampler, "out");
    const GraphNode* invertOut = fixture::AddOutPort(*invert, "out");
    GraphNode* colour = fixture::AddInPort(*shader, "colour");
    fixture::Connect(*samplerOut, *colour);
    fixture::Connect(*invertOut, *colour);

    // Connections are listed on the receiving port in the order they were made, each with the
    // source port and its node.
    const std::vector<GraphConnection> connections = colour->GetConnections();
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[0].port, samplerOut);
    EXPECT_EQ(connections[0].node, sampler);
    EXPECT_EQ(connections[1].port, invertOut);
    EXPECT_EQ(connections[1].node, invert);
    // An out port lists nothing, since connections are kept on the receiving side.
    EXPECT_TRUE(samplerOut->GetConnections().empty());
    EXPECT_EQ(colour->GetNode(), shader);
    // A port's node is the node that owns it, while its parent is the "<" list in between.
    EXPECT_EQ(colour->GetParent()->GetId(), String("<"));
}

TEST(NodeGraph, AConstantReadsAsItsOwnKindOnlyAndNoneReadsAsZero) {
    BaseMaterial material;
    GraphNode* node = fixture::AddGraphNode(fixture::AddNodeGraph(material, "space.a"), "n@1");
    const GraphNode* real = fixture::AddInPort(*node, "real", 0.5);
    const GraphNode* colour = fixture::AddInPort(*node, "colour", Vector(1, 0.5, 0));
    const GraphNode* pair = fixture::AddInPort(*node, "pair", Vector2(2, 3));
    const GraphNode* file = fixture::AddInPort(*node, "file", Filename("wood.png"));
    const GraphNode* none = fixture::AddInPort(*node, "none");

    // Each constant reads back as the kind it was stored with.
    EXPECT_EQ(real->GetConstantFloat(), 0.5);
    EXPECT_EQ(colour->GetConstantVector(), Vector(1, 0.5, 0));
    EXPECT_EQ(pair->GetConstantVector2(), Vector2(2, 3));
    EXPECT_EQ(file->GetConstantFilename(), Filename("wood.png"));

    // Reading a constant as any other kind gives no value rather than a converted one.
    EXPECT_EQ(real->GetConstantVector(), std::nullopt);
    EXPECT_EQ(colour->GetConstantFloat(), std::nullopt);
    EXPECT_EQ(pair->GetConstantVector(), std::nullopt);
    EXPECT_EQ(file->GetConstantVector2(), std::nullopt);

    // A port without a constant reads as zero or empty for every kind.
    EXPECT_EQ(none->GetConstantFloat(), 0.0);
    EXPECT_EQ(none->GetConstantVector(), Vector());
    EXPECT_EQ(none->GetConstantVector2(), Vector2());
    EXPECT_EQ(none->GetConstantFilename(), Filename());
}
