// The generic host node: every document, object, tag, material, shader, track and graph node
// has a type id, a name, a settable 64-bit GUID, parameters by id, a data container, per-node
// unique-id records, change counts per dirty bit, and a place in an owning tree.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/GeData.h"

namespace host {

class BaseDocument;
class BaseList2D;

// Dirty bits; GetDirty adds up the change counts of the bits in a mask.
constexpr UInt32 DIRTYFLAGS_SELECT = 0x01;
constexpr UInt32 DIRTYFLAGS_MATRIX = 0x02;
constexpr UInt32 DIRTYFLAGS_DATA = 0x04;
constexpr UInt32 DIRTYFLAGS_CACHE = 0x10;
constexpr UInt32 DIRTYFLAGS_DESCRIPTION = 0x40;

// An ordered, owning list of nodes; its owner is the node whose children it holds (none for a
// document's top-level lists).
class NodeList {
public:
    explicit NodeList(BaseList2D* owner = nullptr, BaseDocument* document = nullptr)
        : owner_(owner), document_(document) {}
    ~NodeList();
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    BaseList2D* First() const { return first_; }
    BaseList2D* Last() const { return last_; }
    BaseList2D* Owner() const { return owner_; }
    BaseDocument* Document() const { return document_; }

    // Inserts after `pred` (at the front when pred is nullptr); returns the inserted node.
    BaseList2D* InsertAfter(std::unique_ptr<BaseList2D> node, BaseList2D* pred);
    BaseList2D* Append(std::unique_ptr<BaseList2D> node) {
        return InsertAfter(std::move(node), last_);
    }
    void Clear();

private:
    friend class BaseList2D;
    BaseList2D* owner_;
    BaseDocument* document_;
    BaseList2D* first_ = nullptr;
    BaseList2D* last_ = nullptr;
};

class BaseList2D {
public:
    explicit BaseList2D(Int32 type, const String& name = {});
    virtual ~BaseList2D();
    BaseList2D(const BaseList2D&) = delete;
    BaseList2D& operator=(const BaseList2D&) = delete;

    Int32 GetType() const { return type_; }
    // Of that type, or of that family (Obase for every object, Mbase for every material).
    bool IsInstanceOf(Int32 type) const {
        return type_ == type || (family_ != 0 && family_ == type);
    }
    const String& GetName() const { return name_; }
    void SetName(const String& name);
    UInt64 GetGUID() const { return guid_; }
    void SetGUID(UInt64 guid) { guid_ = guid; }

    // Parameters. A two-level id whose first level holds a vector reads and writes one
    // component (VECTOR_X, VECTOR_Y, VECTOR_Z). A missing parameter reads as false/empty.
    virtual bool GetParameter(const DescID& id, GeData& out) const;
    virtual bool SetParameter(const DescID& id, const GeData& value);
    // Removes a stored parameter; false when there was none.
    bool RemoveParameter(const DescID& id);
    // The parameter's value, or an empty GeData when it is missing.
    GeData GetParameterData(const DescID& id) const;
    const std::map<DescID, GeData>& StoredParameters() const { return params_; }

    // The data container, kept apart from the parameters.
    BaseContainer& GetDataInstance() { return data_; }
    const BaseContainer& GetDataInstance() const { return data_; }

    // Unique-id records: bytes under an application id, saved with the document.
    void AddUniqueID(Int32 appId, const void* bytes, Int64 size);
    std::optional<std::string> FindUniqueID(Int32 appId) const;
    const std::map<Int32, std::string>& UniqueIDs() const { return uniqueIds_; }

    // Change counts.
    UInt32 GetDirty(UInt32 mask) const;
    void SetDirty(UInt32 mask);

    // Tree navigation of the untyped node; typed classes offer GetNext/GetDown etc.
    BaseList2D* NextNode() const { return next_; }
    BaseList2D* PredNode() const { return prev_; }
    BaseList2D* UpNode() const { return list_ ? list_->owner_ : nullptr; }
    BaseList2D* DownNode() const { return children_.first_; }
    BaseList2D* DownLastNode() const { return children_.last_; }
    NodeList& Children() { return children_; }
    const NodeList* ContainingList() const { return list_; }
    // Takes the node out of its list; the caller owns it afterwards (empty when in no list).
    std::unique_ptr<BaseList2D> Remove();
    // The document whose tree holds the node (through its parents), or nullptr.
    virtual BaseDocument* GetDocument() const;

    const std::shared_ptr<LinkAnchor>& Anchor() const { return anchor_; }

protected:
    // The family of every node of a subclass.
    void SetFamily(Int32 family) { family_ = family; }
    // Stores a parameter without the two-level and dirty handling (for subclasses).
    void StoreParameter(const DescID& id, const GeData& value) { params_[id] = value; }

private:
    friend class NodeList;
    void Unlink();

    Int32 type_;
    Int32 family_ = 0;
    String name_;
    UInt64 guid_;
    std::map<DescID, GeData> params_;
    BaseContainer data_;
    std::map<Int32, std::string> uniqueIds_;
    std::array<UInt32, 32> dirty_{};
    std::shared_ptr<LinkAnchor> anchor_;

    NodeList* list_ = nullptr;
    BaseList2D* prev_ = nullptr;
    BaseList2D* next_ = nullptr;
    NodeList children_{this};
};

// Iterates the nodes of one level: for (T* n : Siblings<T>(first)).
template <typename T>
class Siblings {
public:
    explicit Siblings(T* first) : first_(first) {}
    struct Iterator {
        T* node;
        T* operator*() const { return node; }
        Iterator& operator++() {
            node = static_cast<T*>(node->NextNode());
            return *this;
        }
        bool operator!=(const Iterator& o) const { return node != o.node; }
    };
    Iterator begin() const { return {first_}; }
    Iterator end() const { return {nullptr}; }

private:
    T* first_;
};

}  // namespace host
