// The process-wide plug-in information text.
#include "session/PluginInfo.h"

#include <mutex>

namespace orvel::connector {
namespace {

// Keeps the text and the mutex guarding it together, so every read and write of the text goes
// through one lock.
struct PluginInfo {
    std::mutex mutex;
    std::u16string text;
};

// Built on first call (thread-safe since C++11), so no thread can reach an unconstructed mutex.
PluginInfo& pluginInfo() {
    static PluginInfo info;
    return info;
}

}  // namespace

// Returns a copy taken under the lock, which stays valid while another thread replaces the text.
std::u16string dccPluginInfo() {
    auto& info = pluginInfo();
    std::lock_guard lock(info.mutex);
    return info.text;
}

void setDccPluginInfoText(std::u16string text) {
    auto& info = pluginInfo();
    std::lock_guard lock(info.mutex);
    info.text = std::move(text);
}

}  // namespace orvel::connector
