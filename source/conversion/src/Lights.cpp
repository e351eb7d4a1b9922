// The light sync: the walk that finds plain lights, lights with instances and cloners of
// lights, the group and light records made from it, and their one send.
#include "orvel/conversion/Lights.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <vector>

#include "host/Plugins.h"
#include "host/TextConvert.h"
#include "orvel/conversion/DocumentWalk.h"

namespace orvel::conversion {
namespace {

// The root group has a parent from this renderer version on.
constexpr RendererVersionNumber RootGroupParentVersion = 2000699999999;

host::BaseObject* linkedObject(const host::BaseObject& instance) {
    return dynamic_cast<host::BaseObject*>(
        instance.GetParameterData(host::INSTANCEOBJECT_LINK).GetLink());
}

// True only for an Instance object whose link resolves to an object of one of the three light
// types IsLightObject accepts; an empty or non-object link gives false.
bool isLightInstance(const host::BaseObject& op) {
    if (op.GetType() != host::Oinstance)
        return false;
    const host::BaseObject* target = linkedObject(op);
    return target != nullptr && IsLightObject(*target);
}

// A cloner clones lights when one of its direct children is a light or an instance of one.
bool clonesLights(const host::BaseObject& cloner) {
    // Only direct children are checked, so a light nested deeper, under some other child, does not
    // make the cloner count as cloning lights.
    for (host::BaseObject* child = cloner.GetDown(); child; child = child->GetNext()) {
        if (IsLightObject(*child) || isLightInstance(*child))
            return true;
    }
    return false;
}

// The walk's groups in the order they were first met: a light with its instances, or a cloner
// with the lights it generates.
class GroupTable {
public:
    // Appends an empty entry the first time a key is seen and returns that entry's list, so
    // entries keep first-seen order and a key met again shares the same list. The returned
    // reference is only good until the next new key, because push_back may move the vector's
    // elements.
    ObjectList& entry(host::BaseObject* key) {
        const auto [it, isNew] = index_.try_emplace(key, entries_.size());
        if (isNew)
            entries_.push_back({key, {}});
        return entries_[it->second].second;
    }
    const std::vector<std::pair<host::BaseObject*, ObjectList>>& entries() const {
        return entries_;
    }

private:
    std::vector<std::pair<host::BaseObject*, ObjectList>> entries_;
    // Maps each key to its position in entries_, so a lookup does not scan the vector while the
    // vector keeps the order.
    std::unordered_map<host::BaseObject*, std::size_t> index_;
};

struct LightWalk {
    ObjectList plain;
    GroupTable groups;
};

LightWalk walkLights(const host::BaseDocument& doc) {
    LightWalk walk;
    // A hidden or disabled object is skipped here, but its children are still visited, because the
    // breadth-first walk queues every child whatever the visitor does.
    WalkBreadthFirst(doc.GetFirstObject(), [&walk](host::BaseObject* op) {
        if (!IsObjectVisible(*op) || !IsObjectEnabled(*op))
            return;
        if (IsLightObject(*op)) {
            walk.plain.push_back(op);
        } else if (isLightInstance(*op)) {
            // Instances are grouped under the light they link to: two instances of one light share
            // one group, and the light is the group's key.
            walk.groups.entry(linkedObject(*op)).push_back(op);
        } else if (op->GetType() == host::Ocloner && clonesLights(*op)) {
            ObjectList generated;
            // Gathers the Olight objects from the cloner's cache. With no instance tables passed,
            // instance chains inside the cache are not followed.
            CollectPolygonObjects(op, host::Olight, generated, nullptr, false);
            walk.groups.entry(op) = std::move(generated);
        }
    });
    return walk;
}

// Erases every occurrence of op, not just the first.
void removeFrom(ObjectList& list, const host::BaseObject* op) {
    list.erase(std::remove(list.begin(), list.end(), op), list.end());
}

// The records of the walk; the number of instances, cloned lights and plain lights among them.
std::int32_t makeRecords(ConverterSession& session, LightWalk& walk) {
    std::int32_t counted = 0;
    // Group ids are handed out in first-seen order: with three groups, the ids are
    // FirstLightGroupId, FirstLightGroupId + 1 and FirstLightGroupId + 2.
    std::int32_t groupId = FirstLightGroupId;
    for (const auto& [key, members] : walk.groups.entries()) {
        // Every group is parented to the root group, whether its key is a light or a cloner.
        CreateLightGroupRecord(session, groupId, RootLightGroupId, host::ToWString(key->GetName()));
        if (IsLightObject(*key)) {
            // Taken out of the plain list so the keyed light gets one record, inside its group,
            // instead of a second one under the root.
            removeFrom(walk.plain, key);
            // The light itself joins its instances, visible or not.
            CreateLightRecord(session, groupId, *key, *key);
            // Each instance record is placed by the instance but takes its light settings from the
            // key light it links to.
            for (const host::BaseObject* instance : members)
                CreateLightRecord(session, groupId, *instance, *key);
        } else {
            // The cloner's own light children are dropped from the plain list; the lights the
            // cloner generates, gathered in members, stand in for them.
            for (host::BaseObject* child = key->GetDown(); child; child = child->GetNext()) {
                if (IsLightObject(*child))
                    removeFrom(walk.plain, child);
            }
            for (const host::BaseObject* generated : members)
                CreateLightRecord(session, groupId, *generated, *generated);
        }
        // The key light's own record is not counted: a light with two instances adds 2 here even
        // though three records are made.
        counted += static_cast<std::int32_t>(members.size());
        ++groupId;
    }
    // Lights that belong to no group go directly under the root group.
    for (const host::BaseObject* light : walk.plain)
        CreateLightRecord(session, RootLightGroupId, *light, *light);
    return counted + static_cast<std::int32_t>(walk.plain.size());
}

}  // namespace

bool IsLightObject(const host::BaseObject& op) {
    const host::Int32 type = op.GetType();
    return type == host::Olight || type == host::Ocoronalight || type == host::Orslight;
}

std::int32_t SyncLights(ConverterSession& session) {
    const host::BaseDocument* doc = session.document;
    if (doc == nullptr)
        return 0;
    std::int32_t counted = 0;
    try {
        // The root's parent is the root itself for renderer versions above RootGroupParentVersion,
        // otherwise NoParentGroup. If the session already holds a root group,
        // CreateLightGroupRecord returns that one unchanged.
        CreateLightGroupRecord(session, RootLightGroupId,
                               session.rendererVersion > RootGroupParentVersion
                                   ? RootLightGroupId
                                   : Orvel::OrvelLightGroup::NoParentGroup,
                               host::ToWString(doc->GetDocumentName().GetString()));
        // Records pile up in session.lights and session.lightGroups until WriteLights sends and
        // clears them.
        LightWalk walk = walkLights(*doc);
        counted = makeRecords(session, walk);
    } catch (const std::bad_alloc&) {
        host::DiagnosticOutput("Out of memory: the lights are not sent", __FILE_NAME__, __LINE__);
        // Records made before the failure must not ride along with the next send.
        session.lights.clear();
        session.lightGroups.clear();
        return 0;
    }
    // Called outside the try block, so an allocation failure while writing is not caught by this
    // function.
    WriteLights(session);
    return counted;
}

void WriteLights(ConverterSession& session) {
    PluginConnector* conn = session.connector.get();
    // The connector's lights and groups are cleared before the send, so lights and groups gone
    // from the document do not linger.
    PluginConnector::clearLights(conn);
    PluginConnector::clearLightGroups(conn);

    std::vector<const Orvel::OrvelLightGroup*> groups;
    groups.reserve(session.lightGroups.size());
    for (const auto& [id, group] : session.lightGroups)
        groups.push_back(group.get());
    // Sorted by id, so the root group and then the groups in numbering order are written, whatever
    // order the session's map yields.
    std::sort(groups.begin(), groups.end(),
              [](const auto* a, const auto* b) { return a->id < b->id; });

    std::u16string stream = u"<Root>";
    for (const Orvel::OrvelLightGroup* group : groups)
        group->write(stream, session);
    // Lights are written in the order their records were created, after all the groups.
    for (const auto& light : session.lights)
        light->write(stream, session);
    if (session.lightsAsJson) {
        PluginConnector::sendLightsJson(conn);
    } else {
        // Only the XML form gets the closing tag that matches the opening "<Root>".
        stream += u"</Root>";
        PluginConnector::sendLightsXml(conn, session.sceneFilePath.c_str(), stream.c_str());
    }
    // Cleared after the send, so the next sync starts with no records.
    session.lights.clear();
    session.lightGroups.clear();
}

std::shared_ptr<Orvel::OrvelLight> CreateLightRecord(ConverterSession& session,
                                                     std::int32_t groupId,
                                                     const host::BaseObject& placing,
                                                     const host::BaseObject& light) {
    // The unit scale is read again from session.document for every record.
    const double unitScale = UnitScaleToCentimetres(session.document);
    std::shared_ptr<Orvel::OrvelLight> record;
    // lightsAsJson picks the record class here, and CreateLightGroupRecord makes the same choice
    // for groups.
    if (session.lightsAsJson) {
        record = std::make_shared<Orvel::OrvelLightJSON>(groupId, placing, light, unitScale,
                                                         session.rendererVersion);
    } else {
        record = std::make_shared<Orvel::OrvelLightXML>(groupId, placing, light, unitScale,
                                                        session.rendererVersion);
    }
    session.lights.push_back(record);
    return record;
}

std::shared_ptr<Orvel::OrvelLightGroup> CreateLightGroupRecord(ConverterSession& session,
                                                               std::int32_t id,
                                                               std::int32_t parentId,
                                                               const std::u16string& name) {
    // A group id already in the session returns the existing record; the new parent and name are
    // ignored.
    if (const auto kept = session.lightGroups.find(id); kept != session.lightGroups.end())
        return kept->second;
    std::shared_ptr<Orvel::OrvelLightGroup> group;
    if (session.lightsAsJson)
        group = std::make_shared<Orvel::OrvelLightGroupJSON>(id, parentId, name);
    else
        group = std::make_shared<Orvel::OrvelLightGroupXML>(id, parentId, name);
    session.lightGroups.emplace(id, group);
    return group;
}

void RecordLightType(ConverterSession& session, std::int32_t type) {
    // Each call appends the type under the "dcclight_type" statistic key.
    session.appendToStatistic("dcclight_type", std::to_string(type));
}

}  // namespace orvel::conversion
