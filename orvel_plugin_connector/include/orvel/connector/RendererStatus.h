// The connector's shared header: the renderer status codes and the program-wide constants that
// several connector parts read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvel::connector {

// Result of the launcher and of the sync request; crosses the facade as a plain integer.
enum class RendererStatus : std::int32_t {
    OK = 0,
    NOT_INSTALLED = 1,
    NOT_OPEN = 2,
    VERSION_MISMATCH = 3,
    RENDERING = 4,
    UPDATING = 5,
    USER_CANCEL = 6,
    UNKNOWN_ERROR = 7,
    NETWORK_ERROR = 8,
    MODEL_INVALID = 9,
    WAIT = 10,
};

constexpr std::int32_t toInt(RendererStatus status) {
    return static_cast<std::int32_t>(status);
}

// The renderer's state texts (exact, case-sensitive keys) and the status each stands for.
extern const std::unordered_map<std::string, RendererStatus> RendererStatusCodes;

// The status of a reported state text; UNKNOWN_ERROR for a text that is not a key.
RendererStatus statusOfStateText(std::string_view text);

inline constexpr std::size_t MaterialTemplateCount = 10;

// Paths in the renderer's material library and the template names, by template index.
extern const std::array<std::u16string_view, MaterialTemplateCount> MaterialTemplatePaths;
extern const std::array<std::string_view, MaterialTemplateCount> MaterialTemplateNames;

// nullopt for an index outside the tables, so a stray index can never read past them.
std::optional<std::u16string_view> materialTemplatePath(std::int32_t index);
std::optional<std::string_view> materialTemplateName(std::int32_t index);

// Material name used for meshes that name no material.
inline constexpr std::u16string_view NoMaterialName = u"No Material";

// Keywords of the SceneLink session kind.
extern const std::string DefaultSessionId;
inline constexpr std::string_view SyncKeyword = "sync";
inline constexpr std::string_view SessionIdHeader = "server_session_id";
inline constexpr std::string_view UserScriptCallbackKey = "user_script_callback";

// The plug-in information text handed to the renderer in the scene information.
std::u16string dccPluginInfo();
void setDccPluginInfoText(std::u16string text);

}  // namespace orvel::connector
