// The document walk: units, visibility, walk orders, polygon and texture-tag collection.
#include "orvel/conversion/DocumentWalk.h"

#include <algorithm>
#include <deque>
#include <new>

#include "LabelRecord.h"
#include "host/Plugins.h"
#include "host/TextConvert.h"

namespace orvel::conversion {
namespace {

// Centimetres per unit, by the host's unit number (1 km ... 10 inch).
constexpr double CentimetresPerUnit[] = {100000.0, 100.0,    1.0,   0.1,   0.0001,
                                         0.000001, 160934.0, 91.44, 30.48, 2.54};

// An ancestor as far as the tags go: the parent, else the generator whose cache holds the object.
const host::BaseObject* outerOf(const host::BaseObject& op) {
    if (const host::BaseObject* up = op.GetUp())
        return up;
    return op.GetCacheParent();
}

bool isUnrestricted(const host::TextureTag& tag) {
    return tag.GetParameterData(host::TEXTURETAG_RESTRICTION).GetString().IsEmpty();
}

void appendTextureTags(const host::BaseObject& op, TagList& list, bool unrestrictedOnly) {
    for (host::BaseTag* tag : host::Siblings<host::BaseTag>(op.GetFirstTag())) {
        if (tag->GetType() != host::Ttexture)
            continue;
        auto* texture = static_cast<host::TextureTag*>(tag);
        if (!unrestrictedOnly || isUnrestricted(*texture))
            list.push_back(texture);
    }
}

bool isInstanceObject(const host::BaseObject& op) {
    return op.GetType() == host::Oinstance;
}

host::BaseObject* linkedObject(const host::BaseObject& instance) {
    return dynamic_cast<host::BaseObject*>(
        instance.GetParameterData(host::INSTANCEOBJECT_LINK).GetLink());
}

// Each link is entered once (see followInstanceChain), so the list needs no search.
void enterInstance(WalkTables& tables, host::BaseObject* source, host::BaseObject* instance) {
    auto [it, isNewSource] = tables.instanceLists.try_emplace(source);
    if (isNewSource)
        tables.sources.push_back(source);
    it->second.push_back(instance);
}

using ChainPath = std::vector<std::pair<host::BaseObject*, InstanceChains::End*>>;

void reportCycle(const ChainPath& path, const host::BaseObject& target) {
    host::String names;
    for (const auto& [op, end] : path)
        names += op->GetName() + " -> ";
    host::DiagnosticOutput("Instance links form a cycle: " + names + target.GetName(),
                           __FILE_NAME__, __LINE__);
}

// Follows an Instance object's chain of links, entering each link in its target's list; a target
// already on the chain ends it (the chain is a cycle, and the link back is left out). Every
// object walked keeps how its chain ends, so a later chain stops where it meets one: the links
// beyond were entered by the walk that went there first. The one exception is a cycle entered at
// another object than before: a walk from there would take the link that the first walk left
// out, so it is entered then. The tables so come out as if every chain were followed whole, in
// time linear in the links, with one look-up of each object met.
void followInstanceChain(host::BaseObject* start, WalkTables& tables) {
    using End = InstanceChains::End;
    auto& chains = tables.instanceChains;
    ChainPath path;  // the objects this walk meets first, in order, and where their ends go
    End end;         // how the chain goes on beyond them
    bool joined = false;
    host::BaseObject* cycleStart = nullptr;  // a cycle closed among them
    auto [first, isNew] = chains.ends.try_emplace(start);
    if (!isNew) {
        end = first->second;
        joined = true;
    }
    host::BaseObject* current = start;
    End* slot = &first->second;  // elements stay where they are while the table grows
    while (isNew) {
        slot->onPath = true;
        path.emplace_back(current, slot);
        host::BaseObject* target = linkedObject(*current);
        if (target == nullptr)
            break;
        const auto [next, targetIsNew] = chains.ends.try_emplace(target);
        if (!targetIsNew && next->second.onPath) {
            reportCycle(path, *target);
            chains.cycles.push_back({target, current, false});
            end = {target, chains.cycles.size() - 1, false};
            cycleStart = target;
            break;
        }
        enterInstance(tables, target, current);
        if (!targetIsNew) {
            end = next->second;
            joined = true;
            break;
        }
        if (!isInstanceObject(*target))
            break;  // the source: its entry stays an ordinary end
        current = target;
        slot = &next->second;
    }
    if (joined && end.cycle != InstanceChains::NoCycle) {
        InstanceChains::Cycle& cycle = chains.cycles[end.cycle];
        if (!cycle.complete && end.entry != cycle.target) {
            enterInstance(tables, cycle.target, cycle.instance);
            cycle.complete = true;
        }
    }
    bool onCycle = false;
    for (const auto& [op, ends] : path) {
        onCycle = onCycle || op == cycleStart;
        *ends = {onCycle ? op : end.entry, end.cycle, false};
    }
}

enum class ChainOrder { LastHeadFirst, FirstHeadFirst };

// Visits each chain of siblings in order and keeps the first child of every visited object as
// the head of a chain still to walk; the order decides which kept head comes next.
void walkChains(host::BaseObject* first, const ObjectVisitor& visit, ChainOrder order) {
    std::deque<host::BaseObject*> heads;
    if (first != nullptr)
        heads.push_back(first);
    while (!heads.empty()) {
        host::BaseObject* head = nullptr;
        if (order == ChainOrder::LastHeadFirst) {
            head = heads.back();
            heads.pop_back();
        } else {
            head = heads.front();
            heads.pop_front();
        }
        for (host::BaseObject* op = head; op != nullptr; op = op->GetNext()) {
            visit(op);
            if (host::BaseObject* child = op->GetDown())
                heads.push_back(child);
        }
    }
}

}  // namespace

const ObjectList& WalkTables::polygonsOf(host::BaseObject* op) const {
    static const ObjectList none;
    const auto it = polygonLists.find(op);
    return it != polygonLists.end() ? it->second : none;
}

double UnitScaleToCentimetres(const host::BaseDocument* document) {
    if (document == nullptr)
        return 1.0;
    const host::GeData setting = document->GetParameterData(host::DOCUMENT_DOCUNIT);
    if (setting.GetType() != host::DataType::UnitScale)
        return 1.0;
    const host::UnitScaleData unit = setting.GetUnitScale();
    const auto number = static_cast<std::int32_t>(unit.unit);
    if (number < 1 || number > static_cast<std::int32_t>(std::size(CentimetresPerUnit)))
        return unit.scale;
    return unit.scale * CentimetresPerUnit[number - 1];
}

bool IsObjectEnabled(const host::BaseObject& op) {
    return op.IsEnabled();
}

bool IsObjectVisible(const host::BaseObject& op) {
    const host::Int32 mode = op.GetEditorMode();
    if (mode == host::MODE_OFF || (mode != host::MODE_ON && mode != host::MODE_UNDEF))
        return false;
    if (mode == host::MODE_UNDEF) {
        for (const host::BaseObject* up = op.GetUp(); up != nullptr; up = up->GetUp()) {
            if (up->GetEditorMode() == host::MODE_OFF)
                return false;
        }
    }
    const host::BaseDocument* document = op.GetDocument();
    const host::BaseDraw* view = document ? document->GetActiveBaseDraw() : nullptr;
    return host::CheckDisplayFilter(&op, view ? view->GetDisplayFilter() : 0);
}

void WalkSiblingChains(host::BaseObject* first, const ObjectVisitor& visit) {
    try {
        walkChains(first, visit, ChainOrder::LastHeadFirst);
    } catch (const std::bad_alloc&) {
        host::DiagnosticOutput("Out of memory: the object walk stops", __FILE_NAME__, __LINE__);
    }
}

void WalkBreadthFirst(host::BaseObject* first, const ObjectVisitor& visit) {
    walkChains(first, visit, ChainOrder::FirstHeadFirst);
}

void WalkSubtree(host::BaseObject* op, const ObjectVisitor& visit, bool includeSelf) {
    if (op == nullptr)
        return;
    if (includeSelf)
        visit(op);
    for (host::BaseObject* child = op->GetDown(); child != nullptr; child = child->GetNext()) {
        visit(child);
        WalkSubtree(child, visit, false);
    }
}

void CollectPolygonObjects(host::BaseObject* op, host::Int32 type, ObjectList& list,
                           WalkTables* instanceLists, bool includeInputs) {
    if (op == nullptr || op->IsDeformer())
        return;
    host::BaseObject* cache = op->GetDeformCache() ? op->GetDeformCache() : op->GetCache();
    if (cache != nullptr) {
        CollectPolygonObjects(cache, type, list, instanceLists, includeInputs);
        for (host::BaseObject* child = op->GetDown(); child; child = child->GetNext())
            CollectPolygonObjects(child, type, list, instanceLists, includeInputs);
        return;
    }
    if (!includeInputs && op->IsControlObject())
        return;
    if (op->GetType() == type)
        list.push_back(op);
    else if (instanceLists != nullptr && isInstanceObject(*op))
        followInstanceChain(op, *instanceLists);
    // Document children are the walk's to visit; inside a cache only this recursion reaches them.
    if (op->GetCacheParent() != nullptr) {
        for (host::BaseObject* child = op->GetDown(); child; child = child->GetNext())
            CollectPolygonObjects(child, type, list, instanceLists, includeInputs);
    }
}

void CollectInheritedTextureTags(MaterialAssignmentSet& set, const host::BaseObject& op,
                                 TagList& list, std::uint32_t materialVersion) {
    std::vector<TagList> groups;  // nearest ancestor first
    for (const host::BaseObject* up = outerOf(op); up != nullptr; up = outerOf(*up)) {
        groups.emplace_back();
        appendTextureTags(*up, groups.back(), true);
    }
    for (auto group = groups.rbegin(); group != groups.rend(); ++group)
        list.insert(list.end(), group->begin(), group->end());
    for (const host::TextureTag* tag : list) {
        if (auto key = MakeMaterialAssignmentKey(*tag, materialVersion))
            set.insert(std::move(*key));
    }
}

bool CollectTextureAssignments(host::BaseObject& p, const ObjectList& polygons,
                               MaterialAssignmentSet& set,
                               std::unordered_map<host::BaseObject*, TagList>& tagLists,
                               std::uint32_t materialVersion) {
    try {
        TagList inherited;
        CollectInheritedTextureTags(set, p, inherited, materialVersion);
        for (host::BaseObject* r : polygons) {
            TagList& tags = tagLists[r];
            tags.insert(tags.end(), inherited.begin(), inherited.end());
            CollectInheritedTextureTags(set, *r, tags, materialVersion);
            const std::size_t own = tags.size();
            appendTextureTags(*r, tags, false);
            if (const host::BaseObject* owner = r->GetCacheParent())
                appendTextureTags(*owner, tags, false);
            for (std::size_t i = own; i < tags.size(); ++i) {
                if (auto key = MakeMaterialAssignmentKey(*tags[i], materialVersion)) {
                    set.insert(std::move(*key));
                } else {
                    // The tag may get its material later: the next sync must see p as changed.
                    p.SetDirty(host::DIRTYFLAGS_DATA);
                }
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        host::DiagnosticOutput("Out of memory collecting the texture tags of " + p.GetName(),
                               __FILE_NAME__, __LINE__);
        return false;
    }
}

std::u16string TextureTagMaterialName(const host::BaseObject& p, const host::TextureTag& tag) {
    if (const host::BaseMaterial* material = tag.GetMaterial()) {
        if (auto name = detail::readLabel(*material))
            return host::ToWString(*name);
    }
    return host::ToWString(p.GetName());
}

void WalkDocument(const host::BaseDocument& document, WalkTables& tables,
                  std::uint32_t materialVersion) {
    // The tables sized once for every object there is: grown step by step, a large document's
    // tables would be rebuilt a dozen times over, each time through memory far beyond the caches.
    std::size_t count = 0;
    WalkSiblingChains(document.GetFirstObject(), [&](host::BaseObject*) { ++count; });
    tables.polygonLists.reserve(count);
    tables.visitIndex.reserve(count);
    tables.visited.reserve(count);
    tables.instanceChains.ends.reserve(count);
    tables.instanceLists.reserve(count);
    WalkSiblingChains(document.GetFirstObject(),
                      [&](host::BaseObject* op) { VisitForModels(*op, tables, materialVersion); });
}

void VisitForModels(host::BaseObject& op, WalkTables& tables, std::uint32_t materialVersion) {
    if (!IsObjectVisible(op) || !IsObjectEnabled(op))
        return;
    ObjectList& polygons = tables.polygonLists[&op];
    CollectPolygonObjects(&op, host::Opolygon, polygons, &tables, false);
    if (!CollectTextureAssignments(op, polygons, tables.assignments, tables.tagLists,
                                   materialVersion))
        return;
    const SentMesh entry{static_cast<std::int32_t>(op.GetDirty(SyncDirtyFlags)), &op};
    const auto [it, isNew] = tables.visitIndex.try_emplace(op.GetGUID(), tables.visited.size());
    if (isNew)
        tables.visited.emplace_back(op.GetGUID(), entry);
    else
        tables.visited[it->second].second = entry;
}

}  // namespace orvel::conversion
