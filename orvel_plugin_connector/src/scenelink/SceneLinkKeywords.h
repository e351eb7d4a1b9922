// Keywords of the SceneLink session kind (sync mode 1).
#pragma once

#include <string>
#include <string_view>

namespace orvel::connector {

extern const std::string DefaultSessionId;
inline constexpr std::string_view SyncKeyword = "sync";
inline constexpr std::string_view SessionIdHeader = "server_session_id";
inline constexpr std::string_view UserScriptCallbackKey = "user_script_callback";

}  // namespace orvel::connector
