// The light sync: the document's lights arranged in groups (the document's root group, one per
// light with instances, one per cloner of lights) and sent as the lights XML or JSON.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/BaseObject.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/OrvelLight.h"

namespace orvel::conversion {

// The group every light outside another group belongs to; later groups count from 10000.
inline constexpr std::int32_t RootLightGroupId = 0;
inline constexpr std::int32_t FirstLightGroupId = 10000;

// The host's light object and the other light types the renderer takes.
bool IsLightObject(const host::BaseObject& op);

// Walks the document, makes the records and sends them (WriteLights). The number of instances,
// cloned lights and plain lights sent; 0 when memory runs out (nothing sent).
std::int32_t SyncLights(ConverterSession& session);

// Hands the session's groups (in ascending id) and lights (in creation order) to the connector
// in the renderer's form, then forgets them.
void WriteLights(ConverterSession& session);

// A light of the session's form (JSON or XML), appended to the session's lights.
std::shared_ptr<Orvel::OrvelLight> CreateLightRecord(ConverterSession& session,
                                                     std::int32_t groupId,
                                                     const host::BaseObject& placing,
                                                     const host::BaseObject& light);
// A group of the session's form; a group already kept under the id stays and is returned.
std::shared_ptr<Orvel::OrvelLightGroup> CreateLightGroupRecord(ConverterSession& session,
                                                               std::int32_t id,
                                                               std::int32_t parentId,
                                                               const std::u16string& name);
// Appends the type's decimal text to the statistics list "dcclight_type".
void RecordLightType(ConverterSession& session, std::int32_t type);

}  // namespace orvel::conversion
