// Test fixtures: build host documents in a few readable lines.
//
//   auto doc = fixture::NewDocument("/tmp/scenes/shot.c4d");
//   auto* mat = fixture::AddMaterial(*doc, "Red");
//   auto* cube = fixture::AddPolygon(*doc, "Cube", fixture::CubeMesh(100.0));
//   fixture::AddUVWTag(*cube);
//   fixture::AddTextureTag(*cube, mat, {.offsetU = 0.5});
#pragma once

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "host/BaseDocument.h"

namespace host::fixture {

struct Mesh {
    std::vector<Vector> points;
    std::vector<CPolygon> polygons;
};
// One quad of edge length size in the XZ plane, centred on the origin.
Mesh QuadMesh(Float size = 1.0);
// One triangle (c == d).
Mesh TriangleMesh(Float size = 1.0);
// A cube of six quads.
Mesh CubeMesh(Float size = 1.0);
// columns x rows quads of edge length size in the XZ plane, from the origin towards +x and +z,
// row by row; for meshes too large to spell out.
Mesh GridMesh(Int32 columns, Int32 rows, Float size = 1.0);

// A document with the given file (folder and name); an empty file leaves it unsaved.
std::unique_ptr<BaseDocument> NewDocument(const Filename& file = {});

std::unique_ptr<PolygonObject> MakePolygon(const String& name, const Mesh& mesh);
PolygonObject* AddPolygon(BaseDocument& doc, const String& name, const Mesh& mesh,
                          BaseObject* parent = nullptr);
BaseObject* AddObject(BaseDocument& doc, Int32 type, const String& name,
                      BaseObject* parent = nullptr);
BaseObject* AddInstance(BaseDocument& doc, const String& name, const BaseObject* target,
                        BaseObject* parent = nullptr);
CameraObject* AddCamera(BaseDocument& doc, const String& name, BaseObject* parent = nullptr);

// Sets parameters: SetParams(*light, {{90002, 1}, {90001, 0.5}}).
void SetParams(BaseList2D& node, std::initializer_list<std::pair<DescID, GeData>> values);

// Any tag by type, appended after the object's other tags.
BaseTag* AddTag(BaseObject& op, Int32 type, const String& name = {});

// Per-corner data, one entry per polygon; without data a UVW tag maps each corner's point x
// and z into u and v.
CornerTag* AddUVWTag(PolygonObject& op, std::vector<CornerData> corners = {});
CornerTag* AddNormalTag(PolygonObject& op, std::vector<CornerData> corners);
SelectionTag* AddSelectionTag(BaseObject& op, const String& name,
                              std::initializer_list<Int32> polygons);

struct TextureTagOptions {
    Float offsetU = 0.0;
    Float offsetV = 0.0;
    Float lengthU = 1.0;
    Float lengthV = 1.0;
    String restriction;
};
TextureTag* AddTextureTag(BaseObject& op, const BaseMaterial* material,
                          const TextureTagOptions& options = {});

BaseMaterial* AddMaterial(BaseDocument& doc, const String& name, Int32 type = Mmaterial);
BaseShader* AddShader(BaseMaterial& material, Int32 type, const String& name = {});
// A shader that drives a channel of the material; the channel is switched on.
BaseShader* AddChannelShader(BaseMaterial& material, Int32 channel, Int32 type);

// A track with keys at frames: AddTrack(*cam, {903, VECTOR_X}, {{0, 0.0}, {10, 100.0}}, 25).
CTrack* AddTrack(BaseObject& op, const DescID& id,
                 std::initializer_list<std::pair<Int64, Float>> frameValues, Int32 fps);

// Time range and frame rate of the document.
void SetTimeRange(BaseDocument& doc, Int32 fps, Int64 firstFrame, Int64 lastFrame);
BaseDraw* AddView(BaseDocument& doc, const BaseObject* sceneCamera = nullptr);
RenderData* AddRenderData(BaseDocument& doc, Int32 width, Int32 height);
// Selects the objects in order (replacing the selection).
void Select(BaseDocument& doc, std::initializer_list<BaseObject*> objects);

}  // namespace host::fixture
