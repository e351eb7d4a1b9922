// Regular files only, opened without blocking and read within a bound.
#include "orvel/platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "orvel/platform/DebugOutput.h"

namespace orvel::platform {
namespace {

// O_NONBLOCK keeps a FIFO from waiting for its other end; the fstat then refuses it.
constexpr int OpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

FileDescriptor checkedRegular(FileDescriptor fd) {
    struct stat info {};
    if (!fd.valid())
        return fd;
    if (::fstat(fd.get(), &info) != 0)
        return FileDescriptor();
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return FileDescriptor();
    }
    return fd;
}

FileContent refused(const std::filesystem::path& file, const std::string& why) {
    debugOutput("orvel: " + file.string() + " is read as absent: " + why);
    return {FileStatus::Refused, {}};
}

}  // namespace

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

FileDescriptor openRegularFile(const std::filesystem::path& file) {
    // The stat before the open keeps devices from being opened at all (opening one can have
    // effects of its own); the fstat after it catches a swap in between.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return FileDescriptor();
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return FileDescriptor();
    }
    return checkedRegular(FileDescriptor(::open(file.c_str(), O_RDONLY | OpenFlags)));
}

std::FILE* openRegularStream(const std::filesystem::path& file) {
    const FileDescriptor fd = openRegularFile(file);
    if (!fd.valid())
        return nullptr;
    const int own = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return nullptr;
    std::FILE* stream = ::fdopen(own, "rb");
    if (stream == nullptr)
        ::close(own);
    return stream;
}

FileDescriptor createRegularFile(const std::filesystem::path& file, mode_t mode) {
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return FileDescriptor();
    }
    return checkedRegular(
        FileDescriptor(::open(file.c_str(), O_WRONLY | O_CREAT | OpenFlags, mode)));
}

bool writeRegularFile(const std::filesystem::path& file, std::string_view bytes) {
    const FileDescriptor fd = createRegularFile(file);
    return fd.valid() && ::ftruncate(fd.get(), 0) == 0 && writeAll(fd.get(), bytes);
}

FileContent readRegularFile(const std::filesystem::path& file, std::size_t maxBytes,
                            ReadBound bound) {
    const FileDescriptor fd = openRegularFile(file);
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {FileStatus::Missing, {}};
        return refused(file, errno == EINVAL ? "not a regular file" : std::strerror(errno));
    }
    // Sized by the file's length, and grown while reads go on (a file can grow, and some report
    // no length at all); one byte more than the bound tells a file of exactly maxBytes from a
    // larger one.
    struct stat info {};
    const std::size_t limit = maxBytes + 1;
    std::size_t capacity = limit;
    if (::fstat(fd.get(), &info) == 0 && info.st_size >= 0)
        capacity = std::min(
            limit, std::max<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, 4096));
    std::string bytes(capacity, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() == limit)
                break;
            bytes.resize(std::min(limit, bytes.size() * 2));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refused(file, std::strerror(errno));
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > maxBytes) {
        if (bound == ReadBound::Whole)
            return refused(file, "larger than " + std::to_string(maxBytes) + " bytes");
        got = maxBytes;
    }
    bytes.resize(got);
    return {FileStatus::Read, std::move(bytes)};
}

}  // namespace orvel::platform
