// A visited object's geometry as triangle batches per material, filled in parallel.
#include <sys/mman.h>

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
// Below this many polygons (or points) waking the workers costs more than the fill itself, and
// on a busy machine a worker that wakes late holds up the whole object.
constexpr std::size_t SerialFillLimit = 8192;

// Corners of the triangles of a polygon, as indices into (a, b, c, d): c, b, a and d, c, a.
constexpr int TriangleCorners[] = {2, 1, 0, 3, 2, 0};

}  // namespace

// Arrays of this many bytes or more start on a huge-page boundary and ask for transparent huge
// pages: the first touch of their storage then faults once per 2 MiB instead of once per 4 KiB.
constexpr std::size_t HugePage = std::size_t{2} << 20;
constexpr std::size_t HugePageArray = std::size_t{4} << 20;

struct TriangleBatchStore {
    // Leaves grown elements uninitialised (every slot is written by the fill) and puts large
    // arrays on huge pages where the system allows them; a refusal changes nothing.
    template <typename T>
    struct Allocator {
        using value_type = T;
        Allocator() = default;
        template <typename U>
        Allocator(const Allocator<U>&) noexcept {}

        T* allocate(std::size_t n) {
            const std::size_t bytes = n * sizeof(T);
            if (bytes < HugePageArray)
                return static_cast<T*>(::operator new(bytes));
            void* p = ::operator new (bytes, std::align_val_t{HugePage});
            ::madvise(p, bytes / HugePage * HugePage, MADV_HUGEPAGE);
            return static_cast<T*>(p);
        }
        void deallocate(T* p, std::size_t n) noexcept {
            if (n * sizeof(T) < HugePageArray)
                ::operator delete(p);
            else
                ::operator delete (p, std::align_val_t{HugePage});
        }
        template <typename U>
        void construct(U* p) noexcept {
            ::new (static_cast<void*>(p)) U;
        }
        template <typename U, typename... Args>
        void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
        friend bool operator==(const Allocator&, const Allocator&) { return true; }
    };
    using Floats = std::vector<float, Allocator<float>>;

    // One batch's vertex arrays: emptied for every object, their storage kept.
    struct Arrays {
        Floats positions;  // 9 a triangle
        Floats normals;    // 9 a triangle
        Floats uvs;        // 6 a triangle
    };

    // Arrays for the next batch of this call that gets polygons, emptied.
    Arrays& take() {
        if (taken == arrays.size())
            arrays.push_back(std::make_unique<Arrays>());
        Arrays& a = *arrays[taken++];
        a.positions.clear();
        a.normals.clear();
        a.uvs.clear();
        return a;
    }

    std::vector<std::unique_ptr<Arrays>> arrays;
    std::size_t taken = 0;  // arrays handed to the batches of the current call
    // The running vertex offsets of one range of polygons.
    std::vector<std::size_t, Allocator<std::size_t>> offsets;
    // The points of the polygon object being filled, placed in centimetres.
    Floats placedPoints;
};

void TriangleBatchStoreDeleter::operator()(TriangleBatchStore* store) const {
    delete store;
}

namespace {

struct Batch {
    std::u16string name;
    TriangleBatchStore::Arrays* arrays = nullptr;  // taken when the first polygons come
    std::atomic<bool> noNormals{false};
};

// The batches of one call, in the session's material order, then in order of first use; their
// arrays come from the session's store, in the order the batches first get polygons.
class BatchSet {
public:
    explicit BatchSet(ConverterSession& session) : store_(storeOf(session)) {
        store_.taken = 0;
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

    TriangleBatchStore::Arrays& arraysOf(Batch& batch) {
        if (batch.arrays == nullptr)
            batch.arrays = &store_.take();
        return *batch.arrays;
    }

    TriangleBatchStore& store() { return store_; }
    const std::vector<std::unique_ptr<Batch>>& all() const { return batches_; }

private:
    static TriangleBatchStore& storeOf(ConverterSession& session) {
        if (!session.triangleBatches)
            session.triangleBatches.reset(new TriangleBatchStore);
        return *session.triangleBatches;
    }

    TriangleBatchStore& store_;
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

    // The points placed in centimetres once each, however many polygons share them, and where
    // an index outside the points lands (the origin placed).
    const float* placed = nullptr;
    float placedOrigin[3] = {};

    const float* placedPoint(host::Int32 index) const {
        return index >= 0 && index < pointCount ? placed + 3 * static_cast<std::size_t>(index)
                                                : placedOrigin;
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
        TriangleBatchStore::Arrays& out = *batch.arrays;
        const host::CPolygon& poly = polygons[i];
        const host::Int32 indices[] = {poly.a, poly.b, poly.c, poly.d};
        const int corners = poly.IsTriangle() ? 3 : 4;
        const host::CornerData uvw = uvwTag ? uvwTag->Get(i) : host::CornerData{};
        const host::CornerData tagNormals = normalTag ? normalTag->Get(i) : host::CornerData{};
        float position[4][3], normal[4][3] = {}, uv[4][2];
        for (int c = 0; c < corners; ++c) {
            std::copy_n(placedPoint(indices[c]), 3, position[c]);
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
            std::copy_n(position[c], 3, &out.positions[3 * slot]);
            std::copy_n(normal[c], 3, &out.normals[3 * slot]);
            std::copy_n(uv[c], 2, &out.uvs[2 * slot]);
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

// body(begin, end) over [0, count): on the calling thread for small counts, else in items of
// PolygonsPerItem on the host's workers.
template <typename Body>
void forItems(std::size_t count, const Body& body) {
    if (count <= SerialFillLimit) {
        body(std::size_t{0}, count);
        return;
    }
    const auto items = static_cast<host::Int32>((count + PolygonsPerItem - 1) / PolygonsPerItem);
    host::ParallelFor(0, items, [&](host::Int32 item, host::Int32) {
        const std::size_t begin = static_cast<std::size_t>(item) * PolygonsPerItem;
        body(begin, std::min(count, begin + PolygonsPerItem));
    });
}

// Places the source's points in centimetres into the store, each once.
void placePoints(Source& source, TriangleBatchStore& store) {
    const auto count = static_cast<std::size_t>(source.pointCount < 0 ? 0 : source.pointCount);
    store.placedPoints.resize(3 * count);
    float* out = store.placedPoints.data();
    forItems(count, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            put3(out + 3 * i, source.m * source.points[i]);
    });
    source.placed = out;
    put3(source.placedOrigin, source.m * host::Vector());
}

// Polygons first to last (inclusive) into the batch: storage grows once from the running
// vertex offsets, then every polygon fills its own slots.
void addPolygons(const Source& source, host::Int32 first, host::Int32 last, BatchSet& batches,
                 Batch& batch) {
    const auto count = static_cast<std::size_t>(last - first) + 1;
    auto& offsets = batches.store().offsets;
    offsets.resize(count + 1);
    offsets[0] = 0;
    for (std::size_t i = 0; i < count; ++i)
        offsets[i + 1] = offsets[i] + (source.polygons[first + i].IsTriangle() ? 3 : 6);
    TriangleBatchStore::Arrays& arrays = batches.arraysOf(batch);
    const std::size_t base = arrays.positions.size() / 3;
    const std::size_t vertices = offsets[count];
    arrays.positions.resize(arrays.positions.size() + 3 * vertices);
    arrays.normals.resize(arrays.normals.size() + 3 * vertices);
    arrays.uvs.resize(arrays.uvs.size() + 2 * vertices);
    forItems(count, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            source.fill(first + static_cast<host::Int32>(i), base + offsets[i], batch);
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
                  std::vector<bool>& claimed, BatchSet& batches, Batch& batch) {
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
            addPolygons(source, i, end, batches, batch);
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
    Source source = sourceOf(r, unitScale);
    placePoints(source, batches.store());
    const std::u16string ownName = host::ToWString(p.GetName());
    const std::vector<host::BaseSelect::Range> all{{0, count - 1}};

    std::vector<const host::SelectionTag*> selections;
    for (host::BaseTag* tag : host::Siblings<host::BaseTag>(r.GetFirstTag())) {
        if (tag->GetType() == host::Tpolygonselection)
            if (auto* selection = dynamic_cast<const host::SelectionTag*>(tag))
                selections.push_back(selection);
    }

    if (tags.empty()) {
        addPolygons(source, 0, count - 1, batches, batches.batch(ownName));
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
        addPolygons(source, 0, count - 1, batches, batches.batch(name));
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
        addUnclaimed(source, validRanges(*selection->second, count), claimed, batches,
                     batches.batch(TextureTagMaterialName(p, **tag)));
    }
    const std::u16string rest = firstSetAside ? TextureTagMaterialName(p, *firstSetAside) : ownName;
    addUnclaimed(source, all, claimed, batches, batches.batch(rest));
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
            const TriangleBatchStore::Arrays* arrays = batch->arrays;
            if (arrays == nullptr || arrays->positions.empty())
                continue;
            PluginConnector::addTriangles(
                session.connector.get(), batch->name.c_str(),
                static_cast<std::uint32_t>(arrays->positions.size() / 9), arrays->positions.data(),
                batch->noNormals.load() ? nullptr : arrays->normals.data(), arrays->uvs.data(),
                RendererOrder);
        }
        return true;
    } catch (const std::bad_alloc&) {
        host::DiagnosticOutput("Out of memory exporting the geometry of " + p.GetName(),
                               __FILE_NAME__, __LINE__);
        return false;
    }
}

}  // namespace orvel::conversion
