// The host's side of a plug-in module: loads the shared library, finds its entry point and
// drives start, messages and end the way the host does.
#pragma once

#include <memory>
#include <string>

#include "host/Filename.h"
#include "host/ModuleEntry.h"

namespace host {

class PluginModule {
public:
    // Loads a module and makes its folder the plug-in path; nullptr (with a reason) when the
    // library does not load or has no entry point.
    static std::unique_ptr<PluginModule> Load(const Filename& file, std::string* error = nullptr);
    // Ends the module when it was started and not ended, frees its plug-ins and unloads it.
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    bool Start();
    bool Message(Int32 id, void* data = nullptr);
    // Calls the module's end, cancels main-thread jobs still queued, then frees the plug-in
    // objects the module registered.
    void End();

private:
    PluginModule(void* handle, ModuleEntryFunction entry) : handle_(handle), entry_(entry) {}
    void* handle_;
    ModuleEntryFunction entry_;
    bool started_ = false;
    bool ended_ = false;
};

}  // namespace host
