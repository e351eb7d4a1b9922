// Loading plug-in modules with dlopen.
#include "host/standin/PluginModule.h"

#include <dlfcn.h>

#include "host/standin/Plugins.h"
#include "host/standin/Threads.h"

namespace host {

std::unique_ptr<PluginModule> PluginModule::Load(const Filename& file, std::string* error) {
    // RTLD_NOW resolves every symbol at open time, so an unresolved one fails here. RTLD_LOCAL
    // keeps the module's symbols away from other modules.
    void* handle = ::dlopen(file.GetString().ToUtf8().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error)
            *error = ::dlerror();
        return nullptr;
    }
    auto entry = reinterpret_cast<ModuleEntryFunction>(::dlsym(handle, kModuleEntryName));
    // A library without the entry symbol is closed again, and the plug-in path stays unchanged.
    if (entry == nullptr) {
        if (error)
            *error = std::string("no entry point ") + kModuleEntryName;
        ::dlclose(handle);
        return nullptr;
    }
    SetPluginPath(file.GetDirectory());
    return std::unique_ptr<PluginModule>(new PluginModule(handle, entry));
}

// A started module that was never ended gets END first. The library is closed last, after the
// plug-ins registered from it are freed.
PluginModule::~PluginModule() {
    if (started_ && !ended_)
        End();
    FreeRegisteredPlugins();
    ::dlclose(handle_);
}

bool PluginModule::Start() {
    // started_ is set before the entry runs, so the destructor ends the module even when start
    // reports failure.
    started_ = true;
    return entry_(HOSTMODULE_START, nullptr) != 0;
}

bool PluginModule::Message(Int32 id, void* data) {
    HostModuleMessage message{id, data};
    return entry_(HOSTMODULE_MESSAGE, &message) != 0;
}

void PluginModule::End() {
    // Repeat calls do nothing. After END, pending main-thread jobs are cancelled and the
    // registered plug-ins are freed.
    if (ended_)
        return;
    ended_ = true;
    entry_(HOSTMODULE_END, nullptr);
    CancelMainThreadJobs();
    FreeRegisteredPlugins();
}

}  // namespace host
