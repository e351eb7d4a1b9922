// The incremental model sync: new, removed and changed objects against the session's mesh
// registry, instances placed afresh, then the scene pushed to the renderer.
#include "orvel/conversion/ModelSync.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "ModelPieces.h"
#include "host/Filename.h"
#include "host/Plugins.h"
#include "host/TextConvert.h"
#include "orvel/conversion/MaterialConversion.h"

namespace orvel::conversion {
namespace {

// Row-major 4x4 identity. Meshes begin with it because ExportObjectGeometry already places every
// point in global centimetres through the object's own matrix.
constexpr float Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A unit change smaller than this leaves the sent geometry as it is.
constexpr double UnitChangeTolerance = 1e-8;

// Generators whose copies the renderer gets as instances when this parameter is set, so they
// get no mesh of their own.
struct InstancingGenerator {
    host::Int32 type;
    host::Int32 parameter;
};
// Each entry pairs an object type with the integer parameter that InstancesItsCopies reads; a
// nonzero value means the generator instances its copies.
constexpr InstancingGenerator InstancingGenerators[] = {{host::Ocloner, 1025},
                                                        {host::Oarray, 1005}};

// Where instances are placed, an object inside a cache has no GUID of its own worth keeping:
// its address names it.
host::UInt64 identityOf(const host::BaseObject& op) {
    // The address is widened to 64 bits. SendSourceMesh and PlaceInstance both name a source
    // through identityOf, so the mesh name and the instance's source name agree.
    if (op.GetCacheTopOwner() != nullptr)
        return static_cast<host::UInt64>(reinterpret_cast<std::uintptr_t>(&op));
    return op.GetGUID();
}

struct Vec3f {
    float x = 0, y = 0, z = 0;
    Vec3f operator+(const Vec3f& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3f operator*(float s) const { return {x * s, y * s, z * s}; }
};
Vec3f cross(const Vec3f& a, const Vec3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const Vec3f& a, const Vec3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A matrix in centimetres as float32: three axes (the images of x, y, z) and an offset.
struct Frame {
    Vec3f axis[3];
    Vec3f off;

    // Every part is scaled, the offset as well as the axes. In InstanceMatrix the scale on the
    // axes cancels against the inverted source axes, so only offsets end up in centimetres.
    Frame(const host::Matrix& m, double unitScale) {
        const host::Vector parts[4] = {m.v1, m.v2, m.v3, m.off};
        Vec3f* out[4] = {&axis[0], &axis[1], &axis[2], &off};
        for (int i = 0; i < 4; ++i) {
            *out[i] = {static_cast<float>(parts[i].x * unitScale),
                       static_cast<float>(parts[i].y * unitScale),
                       static_cast<float>(parts[i].z * unitScale)};
        }
    }
    // Maps a direction through the axes only; the offset is not added.
    Vec3f apply(const Vec3f& d) const { return axis[0] * d.x + axis[1] * d.y + axis[2] * d.z; }
};

// Writes one row of a 16-float matrix with w last. Together with the row order InstanceMatrix
// chooses, both rows and columns end up in the renderer's (z, x, y) order.
void putRow(float* row, const Vec3f& v, float w) {
    row[0] = v.z;  // the renderer's x is the host's z
    row[1] = v.x;
    row[2] = v.y;
    row[3] = w;
}

// One model sync over the session's document.
class ModelSync {
public:
    explicit ModelSync(ConverterSession& session)
        : session_(session), conn_(session.connector.get()) {}

    // The steps run in a fixed order: walk, materials, unit check, new, vanished and changed
    // meshes, then instances, then the push. The status bar moves 5, 10, 10–40, 40–50, 50–80 and
    // 80–100 through them.
    bool run() {
        WalkDocument(*session_.document, tables_, session_.materialVersion);
        host::StatusSetBar(5);
        ConvertAndWriteMaterials(session_, tables_.assignments);
        host::StatusSetBar(10);

        bool unitChanged = false;
        const double scale = UnitScaleToCentimetres(session_.document);
        if (std::fabs(scale - session_.unitScale) > UnitChangeTolerance) {
            session_.unitScale = scale;
            unitChanged = true;
        }
        // When the walk finds no polygon lists, the mesh steps are skipped. Every registered mesh
        // is then dropped further down.
        const bool anyVisible = !tables_.polygonLists.empty();
        if (anyVisible) {
            if (!sendNewObjects())
                return finish(false);
            removeVanishedObjects();
            resendChangedObjects(unitChanged);
        }
        if (!placeInstances())
            return finish(false);
        if (!anyVisible) {
            // Each registered name is removed from the connector and the registry is emptied, so
            // the next sync with visible objects sends everything as new.
            for (const auto& [guid, sent] : session_.meshRegistry)
                PluginConnector::removeObject(conn_, host::PointerToHexId(guid).c_str());
            session_.meshRegistry.clear();
        }
        return finish(session_.PushSceneToRenderer());
    }

private:
    // For example, base 10, span 30, k 5 and n 10 give 10 + 150/10 = 25. Callers only call inside
    // loops that run while n > 0.
    static void progress(host::Int32 base, host::Int32 span, std::size_t k, std::size_t n) {
        host::StatusSetBar(base + static_cast<host::Int32>((span * k) / n));
    }

    // Clears the status on success and on failure alike.
    bool finish(bool result) {
        host::StatusClear();
        return result;
    }

    // Replaces the object's mesh under name by its current geometry; nothing new when it
    // stands for no polygon object.
    bool resend(const std::u16string& name, host::BaseObject& op) {
        // The removal happens even when no polygons follow, so an object that lost its polygons
        // loses its mesh.
        PluginConnector::removeObject(conn_, name.c_str());
        const ObjectList& polygons = tables_.polygonsOf(&op);
        if (polygons.empty())
            return true;
        BeginCountedMesh(session_, name, Identity);
        const bool exported = ExportObjectGeometry(session_, op, polygons, tables_.tagLists);
        PluginConnector::commitMeshes(conn_);
        return exported;
    }

    // A deformer's change shows in its parent's mesh; a deformer at the top has none.
    void resendOwnOrParent(host::BaseObject& op) {
        // The deformer's parent is resent under the parent's own GUID.
        host::BaseObject* target = op.IsDeformer() ? op.GetUp() : &op;
        if (target != nullptr)
            resend(host::PointerToHexId(target->GetGUID()), *target);
    }

    bool sendNewObjects() {
        auto& registry = session_.meshRegistry;
        // This pre-scan skips the loop and its progress updates when every visited GUID is already
        // registered.
        const bool anyNew = std::any_of(tables_.visited.begin(), tables_.visited.end(),
                                        [&](const auto& e) { return !registry.count(e.first); });
        if (!anyNew)
            return true;
        const std::size_t n = tables_.visited.size();
        for (std::size_t k = 0; k < n; ++k) {
            progress(10, 30, k + 1, n);
            const auto& [guid, entry] = tables_.visited[k];
            // Instancing generators are never registered. Each sync therefore finds them new again
            // and runs this loop.
            if (registry.count(guid) != 0 || detail::InstancesItsCopies(*entry.object))
                continue;
            if (!detail::SendMesh(session_, host::PointerToHexId(guid), *entry.object,
                                  tables_.polygonsOf(entry.object), tables_.tagLists))
                return false;
            // The stored entry carries the changeCount that resendChangedObjects compares against
            // on later syncs.
            registry[guid] = entry;
            // Recorded so that resendChangedObjects does not resend these objects for a unit
            // change.
            sentNew_.insert(guid);
        }
        return true;
    }

    void removeVanishedObjects() {
        auto& registry = session_.meshRegistry;
        // n is taken before any erase, so progress is measured against the original size. k counts
        // every entry, whether kept or erased.
        const std::size_t n = registry.size();
        std::size_t k = 0;
        for (auto it = registry.begin(); it != registry.end(); ++k) {
            if (n != 0)
                progress(40, 10, k + 1, n);
            if (tables_.hasVisited(it->first)) {
                ++it;
                continue;
            }
            PluginConnector::removeObject(conn_, host::PointerToHexId(it->first).c_str());
            it = registry.erase(it);
        }
    }

    void resendChangedObjects(bool unitChanged) {
        auto& registry = session_.meshRegistry;
        const std::size_t n = tables_.visited.size();
        for (std::size_t k = 0; k < n; ++k) {
            progress(50, 30, k + 1, n);
            const auto& [guid, entry] = tables_.visited[k];
            const auto sent = registry.find(guid);
            if (sent == registry.end())
                continue;
            host::BaseObject& op = *entry.object;
            // A differing change count triggers a resend. Storing the entry below makes the next
            // sync compare against this sync's count.
            if (sent->second.changeCount != entry.changeCount) {
                resendOwnOrParent(op);
                if (!op.IsDeformer()) {
                    // A change may move what lies below it: the object, its following
                    // siblings and all their descendants go again.
                    WalkSiblingChains(&op, [&](host::BaseObject* q) {
                        resend(host::PointerToHexId(q->GetGUID()), *q);
                    });
                }
                sent->second = entry;
            } else if (unitChanged && sentNew_.count(guid) == 0) {
                // What this sync sent new is already at the new unit.
                resendOwnOrParent(op);
            }
        }
    }

    bool placeInstances() {
        // Instances are not tracked incrementally. Every instance placed by the previous sync is
        // removed, and all of them are placed again with new names.
        for (const auto& [id, names] : session_.instanceRegistry) {
            for (const host::String& name : names)
                PluginConnector::removeObject(conn_, host::ToWString(name).c_str());
        }
        session_.instanceRegistry.clear();

        const std::size_t n = tables_.sources.size();
        for (std::size_t k = 0; k < n; ++k) {
            progress(80, 20, k + 1, n);
            host::BaseObject* source = tables_.sources[k];
            if (!detail::SendSourceMesh(session_, *source, tables_.tagLists))
                return false;
            // at() throws if a source has no entry in instanceLists, so the walk must list every
            // source there.
            for (host::BaseObject* instance : tables_.instanceLists.at(source)) {
                // Hidden instances get no copy, but the source's mesh is still sent above.
                if (!IsObjectVisible(*instance))
                    continue;
                detail::PlaceInstance(session_, *instance, *source,
                                      [&](host::UInt64 id, const host::String& text) {
                                          // Each text is stored under the copied object's
                                          // identity, several per identity when a source has
                                          // several instances, so the next sync can remove them.
                                          session_.instanceRegistry[id].push_back(text);
                                      });
            }
        }
        return true;
    }

    ConverterSession& session_;
    PluginConnector* conn_;
    WalkTables tables_;
    // GUIDs sent as new by this sync, all already at the current unit scale.
    std::unordered_set<host::UInt64> sentNew_;
};

}  // namespace

void BeginCountedMesh(ConverterSession& session, const std::u16string& object,
                      const float matrix[16]) {
    session.addToStatistic("mesh_number", 1);
    PluginConnector::beginMesh(session.connector.get(), object.c_str(), matrix, object.c_str(),
                               true);
}

void AddCountedInstance(ConverterSession& session, const std::u16string& source,
                        const std::u16string& object, const float matrix[16]) {
    session.addToStatistic("instance_number", 1);
    PluginConnector::addInstance(session.connector.get(), source.c_str(), object.c_str(), matrix,
                                 object.c_str(), true);
}

// Returns the instance's matrix times the inverse of the source's. The source mesh is already in
// global space, so this carries it onto the instance. Example: scale 100, both frames identity,
// source offset (1,0,0), instance offset (3,0,0). Then R = 0.01·I, s = (−1,0,0), the axes become
// identity, and the offset becomes (300,0,0) + (−100,0,0) = (200,0,0).
std::array<float, 16> InstanceMatrix(const host::Matrix& instance, const host::Matrix& source,
                                     double unitScale) {
    const Frame mi(instance, unitScale);
    const Frame ms(source, unitScale);
    // R, the inverse of the source's axes, by rows; s = -R times the source's offset.
    Vec3f r[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec3f s;
    // det is the triple product of the source axes. The rows of the inverse are the pairwise cross
    // products divided by det. When det is exactly zero, R stays identity and s stays zero, so the
    // result is the instance's own frame.
    const float det = dot(ms.axis[0], cross(ms.axis[1], ms.axis[2]));
    if (det != 0.0f) {
        r[0] = cross(ms.axis[1], ms.axis[2]) * (1.0f / det);
        r[1] = cross(ms.axis[2], ms.axis[0]) * (1.0f / det);
        r[2] = cross(ms.axis[0], ms.axis[1]) * (1.0f / det);
        s = Vec3f{dot(r[0], ms.off), dot(r[1], ms.off), dot(r[2], ms.off)} * -1.0f;
    }
    // Axis j of A R is A applied to column j of R.
    Vec3f axes[3];
    const auto component = [](const Vec3f& v, int j) { return j == 0 ? v.x : j == 1 ? v.y : v.z; };
    for (int j = 0; j < 3; ++j)
        axes[j] = mi.apply({component(r[0], j), component(r[1], j), component(r[2], j)});
    std::array<float, 16> out{};
    // The image of host z goes first because putRow also permutes components. Row 0 therefore
    // holds the renderer's x axis.
    putRow(&out[0], axes[2], 0.0f);
    putRow(&out[4], axes[0], 0.0f);
    putRow(&out[8], axes[1], 0.0f);
    putRow(&out[12], mi.off + mi.apply(s), 1.0f);
    return out;
}

namespace detail {

// The first type match decides. An object of neither type never instances its copies.
bool InstancesItsCopies(const host::BaseObject& op) {
    for (const auto& generator : InstancingGenerators) {
        if (op.GetType() == generator.type)
            return op.GetParameterData(generator.parameter).GetInt32() != 0;
    }
    return false;
}

bool SendMesh(ConverterSession& session, const std::u16string& name, host::BaseObject& op,
              const ObjectList& polygons, const TagLists& tagLists) {
    PluginConnector* conn = session.connector.get();
    // The old mesh is removed before beginning, so the name holds only the new geometry. If the
    // export fails, the function returns before commitMeshes.
    PluginConnector::removeObject(conn, name.c_str());
    BeginCountedMesh(session, name, Identity);
    if (!ExportObjectGeometry(session, op, polygons, tagLists))
        return false;
    PluginConnector::commitMeshes(conn);
    return true;
}

bool SendSourceMesh(ConverterSession& session, host::BaseObject& source, const TagLists& tagLists) {
    ObjectList polygons;
    CollectPolygonObjects(&source, host::Opolygon, polygons, nullptr, true);
    return SendMesh(session, host::PointerToHexId(identityOf(source)), source, polygons, tagLists);
}

void PlaceInstance(ConverterSession& session, const host::BaseObject& instance,
                   host::BaseObject& source,
                   const std::function<void(host::UInt64 id, const host::String& text)>& placed) {
    // One matrix serves the whole subtree. Every copied mesh is in global space, so the same
    // instance-times-inverse-source transform moves each of them.
    const auto matrix = InstanceMatrix(instance.GetMg(), source.GetMg(), session.unitScale);
    WalkSubtree(
        &source,
        [&](host::BaseObject* q) {
            // Deformers carry no mesh of their own. They get only a diagnostic naming the instance
            // and the deformer, and no copy.
            if (q->IsDeformer()) {
                host::DiagnosticOutput(instance.GetName() + "->" + q->GetName(), __FILE_NAME__,
                                       __LINE__);
                return;
            }
            const host::UInt64 id = identityOf(*q);
            // A new UUID is made for every placement, so instance names change on every sync.
            // placed is told the name before the connector sees it.
            const host::String text = host::CreateUuidString();
            placed(id, text);
            const std::u16string object = host::ToWString(text);
            PluginConnector::removeObject(session.connector.get(), object.c_str());
            // The source is named by the hex text of q's identity, the same naming that
            // SendSourceMesh uses for the source's own mesh.
            AddCountedInstance(session, host::PointerToHexId(id), object, matrix.data());
        },
        true);
}

}  // namespace detail

bool SyncModels(ConverterSession& session) {
    // The refusal check comes first. Without a connector or a document, the function returns false
    // and nothing is touched.
    if (session.refusesLiveAction("SyncModels"))
        return false;
    if (!session.connector || session.document == nullptr)
        return false;
    return ModelSync(session).run();
}

}  // namespace orvel::conversion
