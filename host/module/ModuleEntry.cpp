// The exported entry point compiled into every plug-in module; it hands the host's actions to
// the module's start, message and end functions.
#include "host/ModuleEntry.h"

extern "C" __attribute__((visibility("default"))) int HostModuleEntry(int action, void* data) {
    switch (action) {
        case host::HOSTMODULE_START:
            return PluginStart() ? 1 : 0;
        case host::HOSTMODULE_MESSAGE: {
            const auto* message = static_cast<const host::HostModuleMessage*>(data);
            return message != nullptr && PluginMessage(message->id, message->data) ? 1 : 0;
        }
        case host::HOSTMODULE_END:
            PluginEnd();
            return 1;
        default:
            return 0;
    }
}
