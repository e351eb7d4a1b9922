// The installed plug-in update check.
#include "orvel/shell/UpdateCheckSeam.h"

#include <utility>

namespace orvel::shell {
namespace {

// Read and set on the main thread only.
std::function<void()>& installedCheck() {
    static std::function<void()> check;
    return check;
}

}  // namespace

void StartUpdateCheck() {
    if (const auto& check = installedCheck())
        check();
}

void InstallUpdateCheck(std::function<void()> check) {
    installedCheck() = std::move(check);
}

}  // namespace orvel::shell
