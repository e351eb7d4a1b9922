// A visited object's geometry as triangle batches per material, filled in parallel.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <memory>
#include <new>
#include <unordered_map>

#include "host/Plugins.h"
#include "host/TextConvert.h"
#include "host/Threads.h"
#include "orvel/conversion/ModelSync.h"

namespace orvel::conversion {
namespace {

// The renderer's component order of the walk's positions and normals: (z, x, y).
constexpr connector::CoordOrder RendererOrder = 4;
// Polygons per parallel work item: enough to outweigh the scheduling of an item.
constexpr std::size_t PolygonsPerItem = 256;
// Below this many polygons waking the workers costs more than the fill itself.
constexpr std::size_t SerialFillLimit = 512;

// Leaves grown elements uninitialised: every slot is written by the fill.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using FloatArray = std::vector<float, UninitialisedAllocator<float>>;

// Corners of the triangles of a polygon, as indices into (a, b, c, d): c, b, a and d, c, a.
constexpr int TriangleCorners[] = {2, 1, 0, 3, 2, 0};

struct Batch {
    std::u16string name;
    FloatArray positions;  // 9 a triangle
    FloatArray normals;    // 9 a triangle
    FloatArray uvs;        // 6 a triangle
    std::atomic<bool> noNormals{false};
};

// The batches of one call, in the session's material order, then in order of first use.
class BatchSet {
public:
    explicit BatchSet(const ConverterSession& session) {
        for (const auto& [name, record] : session.materials)
            batch(host::ToWString(name));
    }

    Batch& batch(const std::u16string& name) {
        auto [it, isNew] = byName_.try_emplace(name, nullptr);
        if (isNew) {
            batches_.push_back(std::make_unique<Batch>());
            batches_.back()->name = name;
            it->second = batches_.back().get();
        }
        return *it->second;
    }

    const std::vector<std::unique_ptr<Batch>>& all() const { return batches_; }

private:
    std::vector<std::unique_ptr<Batch>> batches_;
    std::unordered_map<std::u16string, Batch*> byName_;
};

float toFloat(double value) {
    return static_cast<float>(
        std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

void put3(float* out, const host::Vector& v) {
    out[0] = toFloat(v.x);
    out[1] = toFloat(v.y);
    out[2] = toFloat(v.z);
}

host::Vector corner(const host::CornerData& data, int index) {
    switch (index) {
        case 0:
            return data.a;
        case 1:
            return data.b;
        case 2:
            return data.c;
        default:
            return data.d;
    }
}

// One polygon object's data as the fill reads it.
struct Source {
    const host::Vector* points = nullptr;
    host::Int32 pointCount = 0;
    const host::CPolygon* polygons = nullptr;
    const host::CornerTag* normalTag = nullptr;
    const std::vector<host::Vector>* phongNormals = nullptr;  // four a polygon, or none
    const host::CornerTag* uvwTag = nullptr;
    host::Matrix m;  // global matrix in centimetres
    // Cofactor columns: a normal n maps to n.x yz + n.y zx + n.z xy.
    host::Vector yz, zx, xy;

    host::Vector point(host::Int32 index) const {
        return index >= 0 && index < pointCount ? points[index] : host::Vector();
    }

    bool hasNormals() const { return normalTag != nullptr || phongNormals != nullptr; }

    // A normal through the cofactor matrix, normalised; a zero vector stays zero.
    host::Vector transformNormal(const host::Vector& n) const {
        const host::Vector t = yz * n.x + zx * n.y + xy * n.z;
        const double length = host::Length(t);
        return length > 0.0 ? t * (1.0 / length) : t;
    }

    // Writes polygon i's vertices from vertex slot first on; each corner is transformed once.
    void fill(host::Int32 i, std::size_t first, Batch& batch) const {
        const host::CPolygon& poly = polygons[i];
        const host::Int32 indices[] = {poly.a, poly.b, poly.c, poly.d};
        const int corners = poly.IsTriangle() ? 3 : 4;
        const host::CornerData uvw = uvwTag ? uvwTag->Get(i) : host::CornerData{};
        const host::CornerData tagNormals = normalTag ? normalTag->Get(i) : host::CornerData{};
        float position[4][3], normal[4][3] = {}, uv[4][2];
        for (int c = 0; c < corners; ++c) {
            put3(position[c], m * point(indices[c]));
            const host::Vector t = corner(uvw, c);
            uv[c][0] = toFloat(t.x);
            uv[c][1] = toFloat(t.y);
            if (normalTag != nullptr)
                put3(normal[c], transformNormal(corner(tagNormals, c)));
            else if (phongNormals != nullptr)
                put3(normal[c], transformNormal((*phongNormals)[4 * std::size_t(i) + c]));
        }
        const int vertices = corners == 3 ? 3 : 6;
        for (int k = 0; k < vertices; ++k) {
            const int c = TriangleCorners[k];
            const std::size_t slot = first + static_cast<std::size_t>(k);
            std::copy_n(position[c], 3, &batch.positions[3 * slot]);
            std::copy_n(normal[c], 3, &batch.normals[3 * slot]);
            std::copy_n(uv[c], 2, &batch.uvs[2 * slot]);
        }
        if (!hasNormals())
            batch.noNormals.store(true, std::memory_order_relaxed);
    }
};

Source sourceOf(const host::PolygonObject& r, double unitScale) {
    Source s;
    s.points = r.GetPointR();
    s.pointCount = r.GetPointCount();
    s.polygons = r.GetPolygonR();
    s.normalTag = dynamic_cast<const host::CornerTag*>(r.GetTag(host::Tnormal));
    const auto& phong = r.GetPhongNormals();
    if (s.normalTag == nullptr && !phong.empty() &&
        phong.size() >= 4 * static_cast<std::size_t>(r.GetPolygonCount()))
        s.phongNormals = &phong;
    s.uvwTag = dynamic_cast<const host::CornerTag*>(r.GetTag(host::Tuvw));
    const host::Matrix mg = r.GetMg();
    s.m = {mg.off * unitScale, mg.v1 * unitScale, mg.v2 * unitScale, mg.v3 * unitScale};
    s.yz = host::Cross(s.m.v2, s.m.v3);
    s.zx = host::Cross(s.m.v3, s.m.v1);
    s.xy = host::Cross(s.m.v1, s.m.v2);
    return s;
}

// Polygons first to last (inclusive) into the batch: storage grows once from the running
// vertex offsets, then every polygon fills its own slots.
void addPolygons(const Source& source, host::Int32 first, host::Int32 last, Batch& batch) {
    const auto count = static_cast<std::size_t>(last - first) + 1;
    std::vector<std::size_t> offsets(count + 1);
    for (std::size_t i = 0; i < count; ++i)
        offsets[i + 1] = offsets[i] + (source.polygons[first + i].IsTriangle() ? 3 : 6);
    const std::size_t base = batch.positions.size() / 3;
    const std::size_t vertices = offsets[count];
    batch.positions.resize(batch.positions.size() + 3 * vertices);
    batch.normals.resize(batch.normals.size() + 3 * vertices);
    batch.uvs.resize(batch.uvs.size() + 2 * vertices);
    const auto fillItems = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            source.fill(first + static_cast<host::Int32>(i), base + offsets[i], batch);
    };
    if (count <= SerialFillLimit) {
        fillItems(0, count);
        return;
    }
    const auto items = static_cast<host::Int32>((count + PolygonsPerItem - 1) / PolygonsPerItem);
    host::ParallelFor(0, items, [&](host::Int32 item, host::Int32) {
        const std::size_t begin = static_cast<std::size_t>(item) * PolygonsPerItem;
        fillItems(begin, std::min(count, begin + PolygonsPerItem));
    });
}

// The polygons of a selection, as ranges; a range that reaches past the polygon count is left
// out whole.
std::vector<host::BaseSelect::Range> validRanges(const host::BaseSelect& selection,
                                                 host::Int32 polygonCount) {
    std::vector<host::BaseSelect::Range> ranges;
    for (const auto& range : selection.GetRanges()) {
        if (range.first >= 0 && range.last < polygonCount)
            ranges.push_back(range);
    }
    return ranges;
}

// Adds the unclaimed polygons of the ranges to the batch and claims them.
void addUnclaimed(const Source& source, const std::vector<host::BaseSelect::Range>& ranges,
                  std::vector<bool>& claimed, Batch& batch) {
    for (const auto& range : ranges) {
        host::Int32 i = range.first;
        while (i <= range.last) {
            if (claimed[static_cast<std::size_t>(i)]) {
                ++i;
                continue;
            }
            host::Int32 end = i;
            while (end + 1 <= range.last && !claimed[static_cast<std::size_t>(end) + 1])
                ++end;
            for (host::Int32 k = i; k <= end; ++k)
                claimed[static_cast<std::size_t>(k)] = true;
            addPolygons(source, i, end, batch);
            i = end + 1;
        }
    }
}

std::u16string restrictionOf(const host::TextureTag& tag) {
    return host::ToWString(tag.GetParameterData(host::TEXTURETAG_RESTRICTION).GetString());
}

// Splits one polygon object's polygons into the batches its tags name.
void exportPolygonObject(const host::BaseObject& p, const host::PolygonObject& r,
                         const TagList& tags, double unitScale, BatchSet& batches) {
    const host::Int32 count = r.GetPolygonCount();
    if (count == 0)
        return;
    const Source source = sourceOf(r, unitScale);
    const std::u16string ownName = host::ToWString(p.GetName());
    const std::vector<host::BaseSelect::Range> all{{0, count - 1}};

    std::vector<const host::SelectionTag*> selections;
    for (host::BaseTag* tag : host::Siblings<host::BaseTag>(r.GetFirstTag())) {
        if (tag->GetType() == host::Tpolygonselection)
            if (auto* selection = dynamic_cast<const host::SelectionTag*>(tag))
                selections.push_back(selection);
    }

    if (tags.empty()) {
        addPolygons(source, 0, count - 1, batches.batch(ownName));
        return;
    }
    if (selections.empty()) {
        std::u16string name;
        for (auto tag = tags.rbegin(); tag != tags.rend(); ++tag) {
            if (restrictionOf(**tag).empty()) {
                name = TextureTagMaterialName(p, **tag);
                break;
            }
        }
        addPolygons(source, 0, count - 1, batches.batch(name));
        return;
    }

    std::unordered_map<std::u16string, const host::BaseSelect*> byName;
    for (const host::SelectionTag* selection : selections)
        byName[host::ToWString(selection->GetName())] = selection->GetBaseSelect();
    std::vector<bool> claimed(static_cast<std::size_t>(count), false);
    const host::TextureTag* firstSetAside = nullptr;
    for (auto tag = tags.rbegin(); tag != tags.rend(); ++tag) {
        const std::u16string restriction = restrictionOf(**tag);
        const auto selection = restriction.empty() ? byName.end() : byName.find(restriction);
        if (selection == byName.end()) {
            if (firstSetAside == nullptr)
                firstSetAside = *tag;
            continue;
        }
        addUnclaimed(source, validRanges(*selection->second, count), claimed,
                     batches.batch(TextureTagMaterialName(p, **tag)));
    }
    const std::u16string rest = firstSetAside ? TextureTagMaterialName(p, *firstSetAside) : ownName;
    addUnclaimed(source, all, claimed, batches.batch(rest));
}

}  // namespace

bool ExportObjectGeometry(ConverterSession& session, const host::BaseObject& p,
                          const ObjectList& polygons,
                          const std::unordered_map<host::BaseObject*, TagList>& tagLists) {
    host::StatusSetText("Load Model: " + p.GetName());
    try {
        BatchSet batches(session);
        static const TagList noTags;
        for (host::BaseObject* r : polygons) {
            const auto* polygonObject = dynamic_cast<const host::PolygonObject*>(r);
            if (polygonObject == nullptr)
                continue;
            const auto tags = tagLists.find(r);
            exportPolygonObject(p, *polygonObject, tags != tagLists.end() ? tags->second : noTags,
                                session.unitScale, batches);
        }
        for (const auto& batch : batches.all()) {
            if (batch->positions.empty() || batch->normals.empty() || batch->uvs.empty())
                continue;
            PluginConnector::addTriangles(session.connector.get(), batch->name.c_str(),
                                          static_cast<std::uint32_t>(batch->positions.size() / 9),
                                          batch->positions.data(),
                                          batch->noNormals.load() ? nullptr : batch->normals.data(),
                                          batch->uvs.data(), RendererOrder);
        }
        return true;
    } catch (const std::bad_alloc&) {
        host::DiagnosticOutput("Out of memory exporting the geometry of " + p.GetName(),
                               __FILE_NAME__, __LINE__);
        return false;
    }
}

}  // namespace orvel::conversion
