// The plain types and constants of the connector's call surface: the sync modes, the entity kinds
// the setters address and the component orders of vertex triples. The connector's internals take
// them from here rather than from the call surface itself.
#pragma once

#include <cstdint>

namespace orvel::connector {

// Which session a connector gets; the process-wide sync mode when it is created.
using SyncMode = std::int32_t;
inline constexpr SyncMode SYNC_NATIVE = 0;
inline constexpr SyncMode SYNC_SCENELINK = 1;

// Which entity a property or key-frame setter addresses. The light, named and camera-animation
// kinds pick the entity by object name; the others ignore the name. Unknown kinds and names are
// ignored.
using ConnectorObjectKind = std::int32_t;
inline constexpr ConnectorObjectKind OBJECT_SCENE = 0;
inline constexpr ConnectorObjectKind OBJECT_LIGHT = 1;
inline constexpr ConnectorObjectKind OBJECT_NAMED = 2;
inline constexpr ConnectorObjectKind OBJECT_SCENE_INFO = 3;
inline constexpr ConnectorObjectKind OBJECT_CAMERA_ANIMATION = 4;
inline constexpr ConnectorObjectKind OBJECT_EXTRA = 5;

// Component order of vertex triples: 1 (x, z, y), 2 (y, x, z), 3 (y, z, x), 4 (z, x, y),
// 5 (z, y, x); any other value leaves the triples as they are.
using CoordOrder = std::int32_t;

}  // namespace orvel::connector
