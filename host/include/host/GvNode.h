// Classic node graphs: a material branch holds a root node whose graph nodes nest as its
// children; each graph node has input ports in order, each fed by at most one connection.
#pragma once

#include <memory>
#include <vector>

#include "host/BaseList2D.h"
#include "host/Ids.h"

namespace host {

// The class text every node of a classic graph names its shader class with.
constexpr Int32 GV_NODE_CLASS = 1001;

class GvPort {
public:
    explicit GvPort(Int32 mainId) : mainId_(mainId) {}

    Int32 GetMainID() const { return mainId_; }
    // The node at the far end of the incoming connection; nullptr when unconnected or when that
    // node is gone.
    BaseList2D* GetIncomingNode() const { return source_.GetLink(); }
    // Connects the port to an output of node (nullptr disconnects).
    void Connect(const BaseList2D* node) { source_ = node ? BaseLink(node) : BaseLink(); }

private:
    Int32 mainId_;
    BaseLink source_;
};

class GvNode : public BaseList2D {
public:
    explicit GvNode(const String& name = {}) : BaseList2D(Gvnode, name) {}

    Int32 GetInPortCount() const { return static_cast<Int32>(inPorts_.size()); }
    // The input port at index; nullptr out of range.
    GvPort* GetInPort(Int32 index) const;
    GvPort* AddInPort(Int32 mainId);

private:
    std::vector<std::unique_ptr<GvPort>> inPorts_;
};

}  // namespace host
