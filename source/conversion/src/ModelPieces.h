// The pieces a live model sync and an archive export both send meshes and instances with.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/DocumentWalk.h"

namespace orvel::conversion::detail {

using TagLists = std::unordered_map<host::BaseObject*, TagList>;

// A Cloner or Array object set to hand its copies over as instances: it gets no mesh of its own.
bool InstancesItsCopies(const host::BaseObject& op);

// The object's mesh under name, replacing what the connector held under it: removed, begun
// (counted), filled with the geometry of its polygon objects and committed. False, with nothing
// committed, when memory runs out.
bool SendMesh(ConverterSession& session, const std::u16string& name, host::BaseObject& op,
              const ObjectList& polygons, const TagLists& tagLists);

// An instance source's own mesh: its polygon objects with generator inputs, instances not
// followed, under the text form of its identity. False when memory runs out.
bool SendSourceMesh(ConverterSession& session, host::BaseObject& source, const TagLists& tagLists);

// Places one instance of source: every object of source's subtree gets a copy under a fresh
// UUID text (placed is told its identity and the text first); a deformer gets a diagnostic
// line instead.
void PlaceInstance(ConverterSession& session, const host::BaseObject& instance,
                   host::BaseObject& source,
                   const std::function<void(host::UInt64 id, const host::String& text)>& placed);

}  // namespace orvel::conversion::detail
