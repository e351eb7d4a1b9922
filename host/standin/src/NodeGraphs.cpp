// Fixtures of classic and node graphs.
#include "host/standin/NodeGraphs.h"

namespace host::fixture {
namespace {

// The node's port list of the given identifier, made when missing.
GraphNode* portList(GraphNode& node, const String& id) {
    // The existing list is reused, so a second call for the same id does not add a duplicate port
    // list.
    GraphNode* list = node.FindChild(id);
    return list != nullptr ? list : node.AddChild(GraphElementKind::PortList, id);
}

}  // namespace

// Appends a GvNode named "Root" to the material's branch called branchName and returns that node.
BaseList2D* AddGraphRoot(BaseMaterial& material, const String& branchName) {
    return material.AddBranch(branchName).Append(std::make_unique<GvNode>(String("Root")));
}

GvNode* AddGvNode(BaseList2D& parent, const String& classText) {
    // The node is appended after the parent's existing children, and its class is stored as the
    // GV_NODE_CLASS parameter.
    auto* node = static_cast<GvNode*>(parent.Children().Append(std::make_unique<GvNode>()));
    node->SetParameter(GV_NODE_CLASS, classText);
    return node;
}

void ConnectGv(GvPort& port, const BaseList2D& node) {
    port.Connect(&node);
}

GraphNode& AddNodeGraph(BaseMaterial& material, const String& spaceId) {
    return *material.SetNodeGraph(spaceId, std::make_unique<NodeGraph>()).GetRoot();
}

GraphNode* AddGraphNode(GraphNode& parent, const String& id) {
    // Every node gets an input list "<" and an output list ">", which AddInPort and AddOutPort
    // fill.
    GraphNode* node = parent.AddChild(GraphElementKind::Node, id);
    node->AddChild(GraphElementKind::PortList, "<");
    node->AddChild(GraphElementKind::PortList, ">");
    return node;
}

GraphNode* AddInPort(GraphNode& node, const String& id, GraphConstant value) {
    GraphNode* port = portList(node, "<")->AddChild(GraphElementKind::Port, id);
    // The constant is the port's value when nothing is connected to it.
    port->SetConstant(std::move(value));
    return port;
}

GraphNode* AddOutPort(GraphNode& node, const String& id) {
    return portList(node, ">")->AddChild(GraphElementKind::Port, id);
}

void Connect(const GraphNode& output, GraphNode& input) {
    // The connection is recorded on the input side and points back at output.
    input.AddConnection(output);
}

}  // namespace host::fixture
