// The six remote commands and the module's start and end of the server and the update check.
#include "orvel/shell/RemoteCommands.h"

#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "host/Filename.h"
#include "host/SceneFile.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/shell/ConverterDialog.h"
#include "orvel/shell/PanelIds.h"
#include "orvel/shell/UpdateCheck.h"
#include "orvel/utility/ShellSettings.h"

namespace orvel::shell {
namespace {

using PanelAction = bool (ConverterDialog::*)();

// Made and freed on the main thread.
std::unique_ptr<DccCmdManager>& server() {
    static std::unique_ptr<DccCmdManager> s;
    return s;
}

// Remote actions are refused while an export has the session, as the panel's are: with the
// session's diagnostic line, changing nothing (the panel is not even opened).
bool RefusedDuringExport(const char* command) {
    const conversion::ConverterSession* session = conversion::GetConverterSession();
    return session != nullptr && session->refusesLiveAction(command);
}

// Main thread: opens the panel (an open one stays as it is) and runs the action; its result, as
// any failure inside it, is the panel's own business.
void RunPanelAction(const char* command, PanelAction action) {
    if (RefusedDuringExport(command))
        return;
    ConverterDialog* panel = GetConverterDialog();
    if (panel == nullptr)
        return;
    panel->Open(host::DLG_TYPE::ASYNC, PanelDialogId);
    (panel->*action)();
}

// The worker's handler: the action on the main thread, waited for; a job dropped at module end
// does nothing.
DccFuncWrapper PanelCommand(DccCmdManager& manager, const char* command, PanelAction action) {
    return {[&manager, command, action] {
                manager.runOnMainThread([command, action] { RunPanelAction(command, action); });
            },
            {},
            DccNoArgument};
}

// "OpenScene:<file>": loads the file as the active document; a file that cannot be read (or no
// file at all) changes nothing. The panel is not opened.
DccFuncWrapper RemoteOpenScene(DccCmdManager& manager) {
    return {{},
            [&manager](const std::string& file) {
                manager.runOnMainThread([file] {
                    if (!RefusedDuringExport("OpenScene"))
                        host::LoadFile(host::Filename(host::String(file)));
                });
            },
            DccOneArgument};
}

void StopServer() {
    if (std::unique_ptr<DccCmdManager> running = std::move(server()))
        running->stop();
}

}  // namespace

bool RegisterRemoteCommands(platform::HttpPoster* poster) {
    return RegisterRemoteCommands(poster, utility::remotePort(), std::cout);
}

bool RegisterRemoteCommands(platform::HttpPoster* poster, std::uint16_t port, std::ostream& out) {
    BeginUpdateChecks(poster);
    StopServer();
    std::unique_ptr<DccCmdManager> made(new (std::nothrow) DccCmdManager(false, out));
    if (made == nullptr)
        return false;
    DccCmdManager& manager = *made;
    manager.addCommand("StartSync",
                       PanelCommand(manager, "StartSync", &ConverterDialog::RequestStart));
    manager.addCommand("StopSync", PanelCommand(manager, "StopSync", &ConverterDialog::StopSync));
    manager.addCommand("SyncLight",
                       PanelCommand(manager, "SyncLight", &ConverterDialog::SendLights));
    manager.addCommand("SyncCamera",
                       PanelCommand(manager, "SyncCamera", &ConverterDialog::ToggleViewSync));
    manager.addCommand("SyncScene",
                       PanelCommand(manager, "SyncScene", &ConverterDialog::SendScenes));
    manager.addCommand("OpenScene", RemoteOpenScene(manager));
    if (!manager.start(port))
        return false;
    server() = std::move(made);
    return true;
}

DccCmdManager* RemoteCommandServer() {
    return server().get();
}

void UnregisterRemoteCommands() {
    StopServer();
    EndUpdateChecks();
}

}  // namespace orvel::shell
