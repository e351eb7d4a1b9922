// Test fixtures for host documents.
#include "host/standin/Fixture.h"

namespace host::fixture {

// A square of side size lying in the XZ plane at y = 0, centred on the origin, as one four-point
// polygon; for size 2, h is 1 and the corners run (-1,0,-1), (-1,0,1), (1,0,1), (1,0,-1).
Mesh QuadMesh(Float size) {
    const Float h = size / 2;
    return {{{-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}}, {CPolygon(0, 1, 2, 3)}};
}

// A right triangle in the XZ plane with its right angle at the origin and legs of length size
// along +Z and +X.
Mesh TriangleMesh(Float size) {
    return {{{0, 0, 0}, {0, 0, size}, {size, 0, 0}}, {CPolygon(0, 1, 2)}};
}

Mesh CubeMesh(Float size) {
    const Float h = size / 2;
    Mesh m;
    // Bit 0 of the index picks x, bit 1 picks y and bit 2 picks z, each -h when clear and h when
    // set; for example index 5 (binary 101) becomes (h, -h, h).
    for (int i = 0; i < 8; ++i) {
        m.points.push_back({(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h});
    }
    // Each face lists the four corners whose indices share one bit: {0,2,3,1} have bit 2 clear (z
    // = -h) and {4,5,7,6} have it set; the next pair split on bit 1 (y) and the last pair on bit 0
    // (x).
    m.polygons = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                  {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    return m;
}

Mesh GridMesh(Int32 columns, Int32 rows, Float size) {
    Mesh m;
    // Zero or negative counts give an empty mesh rather than a single row of points.
    if (columns <= 0 || rows <= 0)
        return m;
    // Points go row by row, x fastest, so each row of z holds columns + 1 points.
    const auto across = static_cast<size_t>(columns) + 1;
    m.points.reserve(across * (static_cast<size_t>(rows) + 1));
    for (Int32 z = 0; z <= rows; ++z) {
        for (Int32 x = 0; x <= columns; ++x)
            m.points.push_back({x * size, 0.0, z * size});
    }
    m.polygons.reserve(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    // at maps a grid corner to its point index; with columns 2 and rows 1, across is 3, and the
    // quads are (0,3,4,1) and (1,4,5,2).
    const auto at = [&](Int32 x, Int32 z) { return static_cast<Int32>(z * across + x); };
    for (Int32 z = 0; z < rows; ++z) {
        for (Int32 x = 0; x < columns; ++x)
            m.polygons.emplace_back(at(x, z), at(x, z + 1), at(x + 1, z + 1), at(x + 1, z));
    }
    return m;
}

// An unpopulated file leaves the document without a path or name; otherwise the directory and file
// parts of the filename become its path and name.
std::unique_ptr<BaseDocument> NewDocument(const Filename& file) {
    auto doc = std::make_unique<BaseDocument>();
    if (file.IsPopulated()) {
        doc->SetDocumentPath(file.GetDirectory());
        doc->SetDocumentName(file.GetFile());
    }
    return doc;
}

// The object is made outside any document and its ownership passes to the caller.
std::unique_ptr<PolygonObject> MakePolygon(const String& name, const Mesh& mesh) {
    auto op = std::make_unique<PolygonObject>(name);
    op->SetPoints(mesh.points);
    op->SetPolygons(mesh.polygons);
    return op;
}

PolygonObject* AddPolygon(BaseDocument& doc, const String& name, const Mesh& mesh,
                          BaseObject* parent) {
    return doc.InsertObject(MakePolygon(name, mesh), parent);
}

BaseObject* AddObject(BaseDocument& doc, Int32 type, const String& name, BaseObject* parent) {
    return doc.InsertObject(std::make_unique<BaseObject>(type, name), parent);
}

// Adds an Oinstance object whose INSTANCEOBJECT_LINK parameter holds a link to target.
BaseObject* AddInstance(BaseDocument& doc, const String& name, const BaseObject* target,
                        BaseObject* parent) {
    BaseObject* op = AddObject(doc, Oinstance, name, parent);
    op->SetParameter(INSTANCEOBJECT_LINK, GeData(BaseLink(target)));
    return op;
}

CameraObject* AddCamera(BaseDocument& doc, const String& name, BaseObject* parent) {
    return doc.InsertObject(std::make_unique<CameraObject>(name), parent);
}

// Parameters are set one after another, in the order the list gives them.
void SetParams(BaseList2D& node, std::initializer_list<std::pair<DescID, GeData>> values) {
    for (const auto& [id, value] : values)
        node.SetParameter(id, value);
}

BaseTag* AddTag(BaseObject& op, Int32 type, const String& name) {
    return op.InsertTag(std::make_unique<BaseTag>(type, name));
}

CornerTag* AddUVWTag(PolygonObject& op, std::vector<CornerData> corners) {
    // With no corners given, UVs are projected from the points' x and z, with one CornerData per
    // polygon in polygon order. For QuadMesh(2), corner a becomes (-1, -1, 0), so the values are
    // not scaled into 0 to 1. Corners that are passed in are stored unchanged.
    if (corners.empty()) {
        auto uv = [&](Int32 i) {
            const Vector p = op.Points()[static_cast<size_t>(i)];
            return Vector(p.x, p.z, 0.0);
        };
        for (const CPolygon& p : op.Polygons())
            corners.push_back({uv(p.a), uv(p.b), uv(p.c), uv(p.d)});
    }
    auto tag = std::make_unique<CornerTag>(Tuvw, "UVW");
    tag->Set(std::move(corners));
    return op.InsertTag(std::move(tag));
}

// Unlike AddUVWTag, nothing is derived: an empty list stays an empty tag.
CornerTag* AddNormalTag(PolygonObject& op, std::vector<CornerData> corners) {
    auto tag = std::make_unique<CornerTag>(Tnormal, "Normal");
    tag->Set(std::move(corners));
    return op.InsertTag(std::move(tag));
}

SelectionTag* AddSelectionTag(BaseObject& op, const String& name,
                              std::initializer_list<Int32> polygons) {
    auto tag = std::make_unique<SelectionTag>(name);
    // Indices are selected exactly as listed, whether or not the object has that many polygons.
    for (Int32 i : polygons)
        tag->GetBaseSelect()->Select(i);
    return op.InsertTag(std::move(tag));
}

// The tag links the material and copies every field of options into the matching texture-tag
// parameter.
TextureTag* AddTextureTag(BaseObject& op, const BaseMaterial* material,
                          const TextureTagOptions& options) {
    auto tag = std::make_unique<TextureTag>("Texture");
    tag->SetMaterial(material);
    SetParams(*tag, {{TEXTURETAG_OFFSET_U, options.offsetU},
                     {TEXTURETAG_OFFSET_V, options.offsetV},
                     {TEXTURETAG_LENGTH_U, options.lengthU},
                     {TEXTURETAG_LENGTH_V, options.lengthV},
                     {TEXTURETAG_RESTRICTION, options.restriction}});
    return op.InsertTag(std::move(tag));
}

BaseMaterial* AddMaterial(BaseDocument& doc, const String& name, Int32 type) {
    return doc.InsertMaterial(std::make_unique<BaseMaterial>(type, name));
}

BaseShader* AddShader(BaseMaterial& material, Int32 type, const String& name) {
    return material.InsertShader(std::make_unique<BaseShader>(type, name));
}

// The shader is created inside the material first, then the channel is switched on and given that
// shader.
BaseShader* AddChannelShader(BaseMaterial& material, Int32 channel, Int32 type) {
    BaseShader* shader = AddShader(material, type);
    material.SetChannelState(channel, true);
    material.SetChannelShader(channel, shader);
    return shader;
}

// Each pair becomes a key at its frame, converted to time with fps, on the track AddCTrack returns
// for id.
CTrack* AddTrack(BaseObject& op, const DescID& id,
                 std::initializer_list<std::pair<Int64, Float>> frameValues, Int32 fps) {
    CTrack* track = op.AddCTrack(id);
    for (const auto& [frame, value] : frameValues) {
        track->GetCurve()->AddKey(BaseTime::FromFrame(frame, fps), value);
    }
    return track;
}

// The current time is put at the first frame, so the document starts at the beginning of its
// range.
void SetTimeRange(BaseDocument& doc, Int32 fps, Int64 firstFrame, Int64 lastFrame) {
    SetParams(doc, {{DOCUMENT_FPS, fps},
                    {DOCUMENT_MINTIME, BaseTime::FromFrame(firstFrame, fps)},
                    {DOCUMENT_MAXTIME, BaseTime::FromFrame(lastFrame, fps)},
                    {DOCUMENT_TIME, BaseTime::FromFrame(firstFrame, fps)}});
}

BaseDraw* AddView(BaseDocument& doc, const BaseObject* sceneCamera) {
    // The new view replaces the document's active view, and the given camera becomes its scene
    // camera.
    BaseDraw* view = doc.SetActiveBaseDraw(std::make_unique<BaseDraw>());
    view->SetSceneCamera(sceneCamera);
    return view;
}

RenderData* AddRenderData(BaseDocument& doc, Int32 width, Int32 height) {
    // The new render data becomes the active one, with its X and Y resolution set to width and
    // height.
    RenderData* rd = doc.SetActiveRenderData(std::make_unique<RenderData>());
    SetParams(*rd, {{RDATA_XRES, width}, {RDATA_YRES, height}});
    return rd;
}

void Select(BaseDocument& doc, std::initializer_list<BaseObject*> objects) {
    // Clearing first means only the listed objects end up active; an empty list leaves nothing
    // selected.
    doc.SetActiveObject(nullptr);
    for (BaseObject* op : objects)
        doc.SetActiveObject(op, SelectionMode::Add);
}

}  // namespace host::fixture
