// Ids of the module's string resources (res/strings.json) that the conversion shows.
#pragma once

#include <cstdint>

namespace orvel::conversion {

inline constexpr std::int32_t IDS_EXPORT_FILE_TITLE = 10001;
inline constexpr std::int32_t IDS_SAVE_DOCUMENT_FIRST = 10002;
inline constexpr std::int32_t IDS_CAMERA_WITHOUT_KEYS = 10006;
// The messages of the renderer statuses 1 to 8, in status order.
inline constexpr std::int32_t IDS_RENDERER_NOT_INSTALLED = 10007;
inline constexpr std::int32_t IDS_RENDERER_NOT_OPEN = 10008;
inline constexpr std::int32_t IDS_RENDERER_VERSION_MISMATCH = 10009;
inline constexpr std::int32_t IDS_RENDERER_RENDERING = 10010;
inline constexpr std::int32_t IDS_RENDERER_UPDATING = 10011;
inline constexpr std::int32_t IDS_RENDERER_USER_CANCEL = 10012;
inline constexpr std::int32_t IDS_RENDERER_UNKNOWN_ERROR = 10013;
inline constexpr std::int32_t IDS_RENDERER_NETWORK_ERROR = 10014;

}  // namespace orvel::conversion
