// The named marker: a file in the per-user runtime folder, held with a shared flock.
#include "orvel/platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "orvel/platform/Settings.h"

namespace orvel::platform {
namespace {

std::filesystem::path markerFolder() {
    const std::string runtime = settingText("XDG_RUNTIME_DIR", "");
    if (!runtime.empty())
        return runtime;
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : temp;
}

}  // namespace

std::filesystem::path NamedMutex::markerPath(std::string_view name) {
    std::string file = settingText("ORVEL_SHM_NAMESPACE", "");
    file += name;
    for (char& c : file) {
        if (c == '/' || c == '\0')
            c = '_';
    }
    return markerFolder() / (file + ".lock");
}

NamedMutex::NamedMutex(std::string_view name) {
    const auto path = markerPath(name);
    // Never follows a link planted at the name, and is never inherited by a started program.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return;
    int locked;
    do {
        locked = ::flock(fd, LOCK_SH);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

NamedMutex::~NamedMutex() {
    if (fd_ >= 0)
        ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace orvel::platform
