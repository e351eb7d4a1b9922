// The walk over a host document: visibility, the order objects are met in, the polygon objects
// each visited object stands for, the texture tags that apply to them, and the document's unit.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "host/BaseDocument.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/MaterialAssignmentKey.h"

namespace orvel::conversion {

using ObjectList = std::vector<host::BaseObject*>;
using TagList = std::vector<host::TextureTag*>;
using ObjectVisitor = std::function<void(host::BaseObject*)>;

// The change count a sync compares: matrix, data, cache and description.
inline constexpr host::UInt32 SyncDirtyFlags = host::DIRTYFLAGS_MATRIX | host::DIRTYFLAGS_DATA |
                                               host::DIRTYFLAGS_CACHE |
                                               host::DIRTYFLAGS_DESCRIPTION;

// How the chains of Instance links met so far end, so that a chain is followed once however
// many instances share it. A chain ends normally (no cycle) or runs into a cycle of links; entry
// is the first object of that cycle on the chain (an object of the cycle is its own entry).
struct InstanceChains {
    static constexpr std::size_t NoCycle = static_cast<std::size_t>(-1);
    struct End {
        host::BaseObject* entry = nullptr;
        std::size_t cycle = NoCycle;
        bool onPath = false;  // met by the walk under way, its end not known yet
    };
    // The link that closed a cycle where its first walk entered it: that walk left it out, and
    // a walk entering the cycle elsewhere puts it in.
    struct Cycle {
        host::BaseObject* target = nullptr;
        host::BaseObject* instance = nullptr;
        bool complete = false;
    };
    std::unordered_map<host::BaseObject*, End> ends;
    std::vector<Cycle> cycles;
};

// What one walk found; built afresh by every sync and export.
struct WalkTables {
    // Every visible, enabled object met, in walk order, and where each GUID sits in it.
    std::vector<std::pair<host::UInt64, SentMesh>> visited;
    std::unordered_map<host::UInt64, std::size_t> visitIndex;
    std::unordered_map<host::BaseObject*, ObjectList> polygonLists;
    // The instance objects that refer to a source, sources in the order first met.
    std::vector<host::BaseObject*> sources;
    std::unordered_map<host::BaseObject*, ObjectList> instanceLists;
    std::unordered_map<host::BaseObject*, TagList> tagLists;
    MaterialAssignmentSet assignments;
    InstanceChains instanceChains;

    bool hasVisited(host::UInt64 guid) const { return visitIndex.count(guid) != 0; }
    // The polygon list of an object; empty when the walk collected none for it.
    const ObjectList& polygonsOf(host::BaseObject* op) const;
};

// Centimetres per unit of the document; 1 without a document or a unit setting.
double UnitScaleToCentimetres(const host::BaseDocument* document);

// The object's enabled switch (906).
bool IsObjectEnabled(const host::BaseObject& op);
// Editor mode on, or default without a hidden ancestor; and the active view's display filter
// (0 without a view) lets it through.
bool IsObjectVisible(const host::BaseObject& op);

// The top-level objects first, then the children of the last chain head met that has any, and
// so on; every object of the tree below first's level once.
void WalkSiblingChains(host::BaseObject* first, const ObjectVisitor& visit);
// Level by level: first and its following siblings, then the children of each of them in the
// order met, and so on. An allocation failure is the caller's to handle.
void WalkBreadthFirst(host::BaseObject* first, const ObjectVisitor& visit);
// Depth first, parents before children; the object itself only when includeSelf is set.
void WalkSubtree(host::BaseObject* op, const ObjectVisitor& visit, bool includeSelf);

// The polygon objects op stands for: deformers are skipped with their subtree, a deform cache
// is taken before a generator cache, control objects only with includeInputs, and children only
// inside a cache. With instanceLists, Instance links are followed and each instance object
// entered in its target's list; a link back into the chain ends it with a diagnostic line.
void CollectPolygonObjects(host::BaseObject* op, host::Int32 type, ObjectList& list,
                           WalkTables* instanceLists, bool includeInputs);

// Appends the unrestricted texture tags of op's ancestors (through cache parents), outermost
// first, then enters the key of every tag in the list into the set.
void CollectInheritedTextureTags(MaterialAssignmentSet& set, const host::BaseObject& op,
                                 TagList& list, std::uint32_t materialVersion);
// The tag lists of the polygon objects of visited object p and their keys in the set; a tag
// without a material marks p's data changed. False when memory runs out.
bool CollectTextureAssignments(host::BaseObject& p, const ObjectList& polygons,
                               MaterialAssignmentSet& set,
                               std::unordered_map<host::BaseObject*, TagList>& tagLists,
                               std::uint32_t materialVersion);
// The tag's material's export name when it has one, else the visited object's name.
std::u16string TextureTagMaterialName(const host::BaseObject& p, const host::TextureTag& tag);

// The model walk from the document's first object: polygon lists, tag lists, assignments and
// the visit table of every visible, enabled object.
void WalkDocument(const host::BaseDocument& document, WalkTables& tables,
                  std::uint32_t materialVersion);
// The model walk's visit of one object: when it is visible and enabled, its polygon list, tag
// lists and assignments, and its entry in the visit table.
void VisitForModels(host::BaseObject& op, WalkTables& tables, std::uint32_t materialVersion);

}  // namespace orvel::conversion
