// Test controls and fixtures of node graphs: the host's active node space, failing child
// iterations, and classic and node graphs built in a few lines.
//
//   auto* root = fixture::AddGraphRoot(*mat, "Node");
//   GvNode* material = fixture::AddGvNode(*root, "Material");
//   fixture::ConnectGv(*material->AddInPort(10000), *fixture::AddGvNode(*root, "TextureSampler"));
//
//   GraphNode& root = fixture::AddNodeGraph(*mat, RedshiftSpace);
//   GraphNode* node = fixture::AddGraphNode(root, "standardmaterial@1");
//   fixture::AddInPort(*node, BaseColorId, Vector(0.5));
#pragma once

#include "host/BaseMaterial.h"
#include "host/GvNode.h"
#include "host/NodeGraph.h"

namespace host {
namespace standin {

// Makes spaceId the active node space (empty: none); ResetHostState clears it.
void SetActiveNodeSpaceId(const String& spaceId);
// Makes iterating the element's children fail (or work again).
void SetChildIterationFails(GraphNode& element, bool fails);

}  // namespace standin

namespace fixture {

// A material branch of the given name holding one root node; returns the root.
BaseList2D* AddGraphRoot(BaseMaterial& material, const String& branchName);
// A classic graph node below parent, of the given class text.
GvNode* AddGvNode(BaseList2D& parent, const String& classText);
// Feeds the port from an output of node.
void ConnectGv(GvPort& port, const BaseList2D& node);

// The material's graph of a node space, with a root node; returns the root.
GraphNode& AddNodeGraph(BaseMaterial& material, const String& spaceId);
// A node below parent with its input ("<") and output (">") port lists.
GraphNode* AddGraphNode(GraphNode& parent, const String& id);
// A port in a node's input or output list, with an optional constant.
GraphNode* AddInPort(GraphNode& node, const String& id, GraphConstant value = {});
GraphNode* AddOutPort(GraphNode& node, const String& id);
// A connection from an output port into an input port.
void Connect(const GraphNode& output, GraphNode& input);

}  // namespace fixture
}  // namespace host
