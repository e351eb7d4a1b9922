// Classic node graphs: input ports of graph nodes and the branches of materials.
#include "host/GvNode.h"

#include "host/BaseMaterial.h"

namespace host {

// A negative or too-large index gives nullptr instead of indexing past inPorts_.
GvPort* GvNode::GetInPort(Int32 index) const {
    if (index < 0 || index >= GetInPortCount())
        return nullptr;
    return inPorts_[static_cast<size_t>(index)].get();
}

// The node owns the new port. The returned pointer stays usable while the port lives, and adding a
// port marks the node's data dirty.
GvPort* GvNode::AddInPort(Int32 mainId) {
    inPorts_.push_back(std::make_unique<GvPort>(mainId));
    SetDirty(DIRTYFLAGS_DATA);
    return inPorts_.back().get();
}

// At most max entries are written; out must have room for that many. The return value is the
// number written, at most the branch count.
Int32 BaseMaterial::GetBranchInfo(BranchInfo* out, Int32 max) const {
    Int32 count = 0;
    for (const Branch& branch : branches_) {
        if (count >= max)
            break;
        out[count++] = BranchInfo{branch.name, branch.nodes->First()};
    }
    return count;
}

// The material owns the new node list. The returned reference is to that list, and adding a branch
// marks the material's data dirty.
NodeList& BaseMaterial::AddBranch(const String& name) {
    branches_.push_back(Branch{name, std::make_unique<NodeList>()});
    SetDirty(DIRTYFLAGS_DATA);
    return *branches_.back().nodes;
}

}  // namespace host
