// A named marker that stands in for the host system's named mutex: a file named after it, held
// shared by every process that made one of the same name, as long as the marker lives.
#pragma once

#include <filesystem>
#include <string_view>

namespace orvel::platform {

class NamedMutex {
public:
    // Creates or opens the marker "<ORVEL_SHM_NAMESPACE><name>.lock" in $XDG_RUNTIME_DIR (else
    // the temporary folder) and holds it with a shared lock. A marker that already exists is
    // fine; a failure leaves this one unheld and is not reported.
    explicit NamedMutex(std::string_view name);
    // Releases the lock; the file stays for the next process.
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool held() const { return fd_ >= 0; }

    // Where the marker of that name lives; '/' and NUL in the name become '_'.
    static std::filesystem::path markerPath(std::string_view name);

private:
    int fd_ = -1;
};

}  // namespace orvel::platform
