// Node graphs of node materials: a graph per node space, whose elements form a tree of nodes,
// port lists ("<" inputs, ">" outputs) and ports, each named by an identifier text. A port lists
// its incoming connections and may hold a constant value.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "host/Filename.h"
#include "host/String.h"

namespace host {

class GraphNode;
namespace standin {
void SetChildIterationFails(GraphNode& element, bool fails);
}

// The node space the host's material editor works in; empty when none is active.
String GetActiveNodeSpaceId();

enum class GraphElementKind { Node, PortList, Port };

// Which children an iteration visits.
enum class ChildKinds { Nodes, All };

// A port's constant: none, real, colour, pair or file name.
using GraphConstant = std::variant<std::monostate, Float, Vector, Vector2, Filename>;

// One incoming connection: the port at its far end and that port's node.
struct GraphConnection {
    const GraphNode* port;
    const GraphNode* node;
};

class GraphNode {
public:
    GraphNode(GraphElementKind kind, String id) : kind_(kind), id_(std::move(id)) {}
    GraphNode(const GraphNode&) = delete;
    GraphNode& operator=(const GraphNode&) = delete;

    GraphElementKind GetKind() const { return kind_; }
    const String& GetId() const { return id_; }
    const GraphNode* GetParent() const { return parent_; }
    // The node an element belongs to: itself for a node, else the nearest node above it.
    const GraphNode* GetNode() const;

    // Calls visit for each child in order (nodes only, or all elements) until it returns false.
    // False when the iteration failed.
    bool GetChildren(const std::function<bool(const GraphNode&)>& visit, ChildKinds kinds) const;

    // A port's incoming connections, in order.
    std::vector<GraphConnection> GetConnections() const;
    // The port's constant read as one kind: nullopt when it holds another kind; zero when it
    // holds none.
    std::optional<Float> GetConstantFloat() const;
    std::optional<Vector> GetConstantVector() const;
    std::optional<Vector2> GetConstantVector2() const;
    std::optional<Filename> GetConstantFilename() const;

    // Building: a child element (appended) and the first child of an identifier (nullptr when
    // none), a constant, an incoming connection from an output.
    GraphNode* AddChild(GraphElementKind kind, const String& id);
    GraphNode* FindChild(const String& id);
    void SetConstant(GraphConstant value) { constant_ = std::move(value); }
    void AddConnection(const GraphNode& fromPort) { incoming_.push_back(&fromPort); }

private:
    friend void standin::SetChildIterationFails(GraphNode& element, bool fails);
    template <typename T>
    std::optional<T> constantAs() const;

    GraphElementKind kind_;
    String id_;
    GraphNode* parent_ = nullptr;
    std::vector<std::unique_ptr<GraphNode>> children_;
    std::vector<const GraphNode*> incoming_;
    GraphConstant constant_;
    bool childrenFail_ = false;
};

// A node graph; its root node holds the graph's nodes. A graph may have no root.
class NodeGraph {
public:
    explicit NodeGraph(bool withRoot = true);
    GraphNode* GetRoot() const { return root_.get(); }

private:
    std::unique_ptr<GraphNode> root_;
};

}  // namespace host
