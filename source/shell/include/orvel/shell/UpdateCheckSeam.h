// Where the panel and the settings dialog start the plug-in update check. The check itself is
// installed apart; until one is, starting it does nothing.
#pragma once

#include <functional>

namespace orvel::shell {

// Starts a check for a newer plug-in with the installed check; returns at once. Main thread.
void StartUpdateCheck();

// The check StartUpdateCheck runs from now on (an empty function: none). Main thread.
void InstallUpdateCheck(std::function<void()> check);

}  // namespace orvel::shell
