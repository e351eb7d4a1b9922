// The plug-in update check as the panel and the settings dialog start it. The check itself is
// installed apart; until one is, starting it does nothing.
#pragma once

#include <functional>

namespace orvel::shell {

// Starts a check for a newer plug-in; returns at once. Main thread.
void CheckPluginUpdate();

// The check CheckPluginUpdate runs from now on (an empty function: none).
void SetUpdateCheck(std::function<void()> check);

}  // namespace orvel::shell
