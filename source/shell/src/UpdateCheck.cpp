// The installed plug-in update check.
#include "orvel/shell/UpdateCheck.h"

#include <utility>

namespace orvel::shell {
namespace {

// Read and set on the main thread only.
std::function<void()>& installedCheck() {
    static std::function<void()> check;
    return check;
}

}  // namespace

void CheckPluginUpdate() {
    if (const auto& check = installedCheck())
        check();
}

void SetUpdateCheck(std::function<void()> check) {
    installedCheck() = std::move(check);
}

}  // namespace orvel::shell
