// The generic host node and its owning lists.
#include "host/BaseList2D.h"

#include <atomic>

namespace host {
namespace {

// GUIDs start high so that they never look like small ids in tests.
std::atomic<UInt64> g_nextGuid{0x0100000000000001ULL};

}  // namespace

// Destroying the list destroys every node still in it.
NodeList::~NodeList() {
    Clear();
}

// Each Remove returns a unique_ptr that is discarded at once, deleting the last node. The loop
// runs until the list is empty. Each node's destructor in turn clears its own children.
void NodeList::Clear() {
    while (last_ != nullptr)
        last_->Remove();
}

// Takes ownership and returns the raw pointer, which is now owned by this list. A null node
// returns null. A null pred inserts at the front, so with list A,B: InsertAfter(X, A) gives A,X,B
// and InsertAfter(X, nullptr) gives X,A,B. Pred must already be in this list.
BaseList2D* NodeList::InsertAfter(std::unique_ptr<BaseList2D> node, BaseList2D* pred) {
    if (!node)
        return nullptr;
    // The node is detached from whatever list it is still linked into, so that list keeps no
    // pointers to it.
    if (node->list_ != nullptr)
        node->Unlink();
    BaseList2D* raw = node.release();
    raw->list_ = this;
    raw->prev_ = pred;
    raw->next_ = pred ? pred->next_ : first_;
    if (raw->next_) {
        raw->next_->prev_ = raw;
    } else {
        last_ = raw;
    }
    if (pred) {
        pred->next_ = raw;
    } else {
        first_ = raw;
    }
    return raw;
}

// Guids come from one process-wide atomic counter, so each node gets a distinct value. The anchor
// shares a pointer back to this node.
BaseList2D::BaseList2D(Int32 type, const String& name)
    : type_(type),
      name_(name),
      guid_(g_nextGuid.fetch_add(1)),
      anchor_(std::make_shared<LinkAnchor>(LinkAnchor{this})) {}

BaseList2D::~BaseList2D() {
    // The anchor is nulled before the children go, so anything that resolves through it during
    // teardown finds no node.
    anchor_->node = nullptr;
    children_.Clear();
}

void BaseList2D::SetName(const String& name) {
    name_ = name;
    SetDirty(DIRTYFLAGS_DATA);
}

// An exact key match wins. Otherwise a two-level id whose second level is a vector component reads
// that component from a vector stored under the first level. On a miss, out is set to an empty
// GeData and false is returned.
bool BaseList2D::GetParameter(const DescID& id, GeData& out) const {
    if (auto it = params_.find(id); it != params_.end()) {
        out = it->second;
        return true;
    }
    if (id.GetDepth() == 2 && IsVectorComponent(id[1].id)) {
        if (auto it = params_.find(id.First());
            it != params_.end() && it->second.GetType() == DataType::Vec) {
            out = GeData(VectorComponent(it->second.GetVector(), id[1].id));
            return true;
        }
    }
    out = GeData();
    return false;
}

// A depth-0 id is refused. A component write changes only that component of a stored vector. If no
// vector is stored under the first level, the full two-level id is stored as a separate entry
// instead. Each successful write bumps the DATA dirty counter.
bool BaseList2D::SetParameter(const DescID& id, const GeData& value) {
    if (id.GetDepth() == 0)
        return false;
    if (id.GetDepth() == 2 && IsVectorComponent(id[1].id)) {
        if (auto it = params_.find(id.First());
            it != params_.end() && it->second.GetType() == DataType::Vec) {
            Vector v = it->second.GetVector();
            VectorComponent(v, id[1].id) = value.GetFloat();
            it->second = GeData(v);
            SetDirty(DIRTYFLAGS_DATA);
            return true;
        }
    }
    params_[id] = value;
    SetDirty(DIRTYFLAGS_DATA);
    return true;
}

// Removing an absent id returns false and leaves the dirty counters unchanged.
bool BaseList2D::RemoveParameter(const DescID& id) {
    if (params_.erase(id) == 0)
        return false;
    SetDirty(DIRTYFLAGS_DATA);
    return true;
}

// Returns an empty GeData when the id is absent.
GeData BaseList2D::GetParameterData(const DescID& id) const {
    GeData out;
    GetParameter(id, out);
    return out;
}

// Copies the bytes, replacing any earlier entry for appId. A size of 0 stores an empty string;
// null bytes or a negative size change nothing.
void BaseList2D::AddUniqueID(Int32 appId, const void* bytes, Int64 size) {
    if (bytes == nullptr || size < 0)
        return;
    uniqueIds_[appId] = std::string(static_cast<const char*>(bytes), static_cast<size_t>(size));
    SetDirty(DIRTYFLAGS_DATA);
}

std::optional<std::string> BaseList2D::FindUniqueID(Int32 appId) const {
    if (auto it = uniqueIds_.find(appId); it != uniqueIds_.end())
        return it->second;
    return std::nullopt;
}

// Adds up the counters of the bits set in mask. Bits at or above dirty_.size() are ignored. For
// example, with counters 3 at bit 0 and 1 at bit 2, a mask of 0b101 gives 4.
UInt32 BaseList2D::GetDirty(UInt32 mask) const {
    UInt32 sum = 0;
    for (size_t bit = 0; bit < dirty_.size(); ++bit) {
        if (mask & (1U << bit))
            sum += dirty_[bit];
    }
    return sum;
}

// Increments the counter of every bit set in mask, within dirty_.size().
void BaseList2D::SetDirty(UInt32 mask) {
    for (size_t bit = 0; bit < dirty_.size(); ++bit) {
        if (mask & (1U << bit))
            ++dirty_[bit];
    }
}

// Gives the node's ownership back to the caller. If the caller discards the result, the node is
// deleted. A node in no list returns null.
std::unique_ptr<BaseList2D> BaseList2D::Remove() {
    if (list_ == nullptr)
        return nullptr;
    Unlink();
    return std::unique_ptr<BaseList2D>(this);
}

// Requires list_ to be non-null. At either end of the list, the list's first_ or last_ is
// repointed instead of a neighbour.
void BaseList2D::Unlink() {
    (prev_ ? prev_->next_ : list_->first_) = next_;
    (next_ ? next_->prev_ : list_->last_) = prev_;
    list_ = nullptr;
    prev_ = next_ = nullptr;
}

// Climbs to the topmost node and returns its list's document. The result is null if that node is
// in no list.
BaseDocument* BaseList2D::GetDocument() const {
    const BaseList2D* node = this;
    while (node->UpNode() != nullptr)
        node = node->UpNode();
    return node->list_ ? node->list_->document_ : nullptr;
}

}  // namespace host
