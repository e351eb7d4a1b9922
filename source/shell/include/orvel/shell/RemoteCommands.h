// The plug-in's remote commands, and where the module starts and ends them together with the
// update check: "StartSync", "StopSync", "SyncLight", "SyncCamera" and "SyncScene" open the panel
// and run its action as its buttons do; "OpenScene:<file>" loads a scene file into the host. While
// an archive export runs, each is refused as the panel's actions are.
#pragma once

#include <cstdint>
#include <ostream>

#include "orvel/platform/HttpClient.h"
#include "orvel/shell/DccCmdManager.h"

namespace orvel::shell {

// Module start, on the main thread, once the converter session exists: the panel and the
// settings dialog check for updates through the poster (BeginUpdateChecks; nullptr selects the
// process-wide poster), and the remote-command server is made with its six commands and started
// on ORVEL_REMOTE_PORT, printing to the standard output. False when no server runs (a bind
// address outside loopback, a port taken); the update check is installed either way. A server
// still running from an earlier start is stopped first.
bool RegisterRemoteCommands(platform::HttpPoster* poster);
// The same on the port given (0 binds an ephemeral one), the server printing to out.
bool RegisterRemoteCommands(platform::HttpPoster* poster, std::uint16_t port, std::ostream& out);

// The running server; nullptr when none runs.
DccCmdManager* RemoteCommandServer();

// Module end, on the main thread, before the converter session is destroyed: stops and frees the
// server (the main-thread job its worker waits for is dropped unrun) and ends the update checks
// (EndUpdateChecks: no reply is handed on any more, queued update jobs are dropped). The poster
// itself is shut down by its owner once its last post is made.
void UnregisterRemoteCommands();

}  // namespace orvel::shell
