// The model sync of a live session: geometry of visited objects as triangle batches per
// material, counted meshes and instances, and the incremental sync against the session's
// registries.
#pragma once

#include <array>
#include <string>

#include "host/BaseObject.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/DocumentWalk.h"

namespace orvel::conversion {

// Adds the triangle batches of the polygon objects to the connector's current mesh, one batch
// per material name in the session's material order: world positions in centimetres, normals
// through the cofactor matrix, texture coordinates of the UVW tag. False only when memory runs
// out.
bool ExportObjectGeometry(ConverterSession& session, const host::BaseObject& p,
                          const ObjectList& polygons,
                          const std::unordered_map<host::BaseObject*, TagList>& tagLists);

// beginMesh with "mesh_number" counted; the object's name is its instance name too.
void BeginCountedMesh(ConverterSession& session, const std::u16string& object,
                      const float matrix[16]);
// addInstance with "instance_number" counted; the new object's name is its instance name too.
void AddCountedInstance(ConverterSession& session, const std::u16string& source,
                        const std::u16string& object, const float matrix[16]);

// An instance's placement relative to its source, Mi x Ms^-1 in float32 (a singular source
// counts as the identity), as rows in the renderer's axis order (x, y, z) := (z, x, y).
std::array<float, 16> InstanceMatrix(const host::Matrix& instance, const host::Matrix& source,
                                     double unitScale);

// Sends new, changed and removed objects of the session's document and places every instance,
// then pushes the scene. True when the scene reached the renderer.
bool SyncModels(ConverterSession& session);

}  // namespace orvel::conversion
