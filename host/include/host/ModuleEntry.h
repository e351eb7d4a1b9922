// The entry point of a plug-in module: the host calls the exported C function HostModuleEntry
// with an action, and the module answers through the three functions it implements.
#pragma once

#include "host/Types.h"

namespace host {

constexpr int HOSTMODULE_START = 1;
constexpr int HOSTMODULE_MESSAGE = 2;
constexpr int HOSTMODULE_END = 3;

// Message 1: the module should load its resource (strings, dialog descriptions).
constexpr Int32 HOSTMSG_INIT_RESOURCES = 1;

// The data of a HOSTMODULE_MESSAGE action.
struct HostModuleMessage {
    Int32 id;
    void* data;
};

constexpr const char* kModuleEntryName = "HostModuleEntry";
using ModuleEntryFunction = int (*)(int action, void* data);

}  // namespace host

// Implemented by every plug-in module.
bool PluginStart();
void PluginEnd();
bool PluginMessage(host::Int32 id, void* data);
