// Node graphs: element trees, connections and constants of ports, the graphs of materials and
// the host's active node space.
#include "host/NodeGraph.h"

#include <mutex>

#include "host/BaseMaterial.h"
#include "host/standin/NodeGraphs.h"

namespace host {
namespace {

struct NodeSpaceState {
    std::mutex lock;
    String active;
};

// The state is a function-local static, built on first use and shared by every caller in the
// process.
NodeSpaceState& nodeSpace() {
    static NodeSpaceState state;
    return state;
}

}  // namespace

String GetActiveNodeSpaceId() {
    auto& s = nodeSpace();
    std::lock_guard guard(s.lock);
    // Returns a copy taken under the lock, so a concurrent SetActiveNodeSpaceId cannot tear the
    // string.
    return s.active;
}

// Climbs parent_ links from this element to the first element of kind Node. That is this element
// itself when it is a node, and nullptr when no ancestor is a node.
const GraphNode* GraphNode::GetNode() const {
    const GraphNode* element = this;
    while (element != nullptr && element->kind_ != GraphElementKind::Node)
        element = element->parent_;
    return element;
}

// The result is false only when iteration has been made to fail. A visitor returning false stops
// the walk early and still gives true, and ChildKinds::Nodes skips children that are not nodes.
bool GraphNode::GetChildren(const std::function<bool(const GraphNode&)>& visit,
                            ChildKinds kinds) const {
    if (childrenFail_)
        return false;
    for (const auto& child : children_) {
        if (kinds == ChildKinds::Nodes && child->kind_ != GraphElementKind::Node)
            continue;
        if (!visit(*child))
            break;
    }
    return true;
}

// Gives one connection per incoming port, pairing the port with the node that owns it as found by
// GetNode.
std::vector<GraphConnection> GraphNode::GetConnections() const {
    std::vector<GraphConnection> connections;
    connections.reserve(incoming_.size());
    for (const GraphNode* port : incoming_)
        connections.push_back({port, port->GetNode()});
    return connections;
}

// A port with no constant (monostate) gives a default T, for example 0.0 for Float. A constant of
// another type gives nullopt.
template <typename T>
std::optional<T> GraphNode::constantAs() const {
    if (std::holds_alternative<std::monostate>(constant_))
        return T{};
    if (const T* value = std::get_if<T>(&constant_))
        return *value;
    return std::nullopt;
}

std::optional<Float> GraphNode::GetConstantFloat() const {
    return constantAs<Float>();
}
std::optional<Vector> GraphNode::GetConstantVector() const {
    return constantAs<Vector>();
}
std::optional<Vector2> GraphNode::GetConstantVector2() const {
    return constantAs<Vector2>();
}
std::optional<Filename> GraphNode::GetConstantFilename() const {
    return constantAs<Filename>();
}

// Setting parent_ here is what lets GetNode walk up from the child. The child is owned by
// children_.
GraphNode* GraphNode::AddChild(GraphElementKind kind, const String& id) {
    children_.push_back(std::make_unique<GraphNode>(kind, id));
    children_.back()->parent_ = this;
    return children_.back().get();
}

// This is a linear search. With duplicate ids, the first child added wins.
GraphNode* GraphNode::FindChild(const String& id) {
    for (const auto& child : children_) {
        if (child->id_ == id)
            return child.get();
    }
    return nullptr;
}

// Without a root, root_ stays empty.
NodeGraph::NodeGraph(bool withRoot) {
    if (withRoot)
        root_ = std::make_unique<GraphNode>(GraphElementKind::Node, String("root"));
}

NodeGraph* BaseMaterial::GetNodeGraph(const String& spaceId) const {
    auto it = graphs_.find(spaceId);
    return it == graphs_.end() ? nullptr : it->second.get();
}

// operator[] creates the slot when it is missing. An earlier graph for the same space is destroyed
// by the move, and any change marks the material's data dirty.
NodeGraph& BaseMaterial::SetNodeGraph(const String& spaceId, std::unique_ptr<NodeGraph> graph) {
    auto& slot = graphs_[spaceId];
    slot = std::move(graph);
    SetDirty(DIRTYFLAGS_DATA);
    return *slot;
}

namespace standin {

// Writes the same locked state that GetActiveNodeSpaceId reads.
void SetActiveNodeSpaceId(const String& spaceId) {
    auto& s = nodeSpace();
    std::lock_guard guard(s.lock);
    s.active = spaceId;
}

// While this flag is set, GetChildren returns false without visiting anything.
void SetChildIterationFails(GraphNode& element, bool fails) {
    element.childrenFail_ = fails;
}

}  // namespace standin
}  // namespace host
