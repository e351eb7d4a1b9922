// POSIX shared memory in place of named file mappings.
#include "orvel/platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "orvel/platform/Settings.h"

namespace orvel::platform {
namespace {

std::string errorText(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

void unmap(std::byte* data, std::size_t size) noexcept {
    if (data != nullptr && size > 0)
        ::munmap(data, size);
}

}  // namespace

std::string sharedMemoryPath(std::string_view blockName) {
    std::string path = "/";
    path += settingText("ORVEL_SHM_NAMESPACE", "");
    path += blockName;
    return path;
}

std::optional<PublishedBlock> PublishedBlock::open(std::string_view blockName,
                                                   std::size_t minimumSize, bool writable) {
    const std::string path = sharedMemoryPath(blockName);
    const int fd = ::shm_open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    // A block someone else could have planted or could rewrite under us is not the renderer's.
    const bool trusted = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
                         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && info.st_size > 0 &&
                         static_cast<std::size_t>(info.st_size) >= minimumSize;
    if (!trusted) {
        ::close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* view =
        ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED)
        return std::nullopt;
    return PublishedBlock(static_cast<std::byte*>(view), size);
}

PublishedBlock::PublishedBlock(PublishedBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PublishedBlock& PublishedBlock::operator=(PublishedBlock&& other) noexcept {
    if (this != &other) {
        unmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

PublishedBlock::~PublishedBlock() {
    unmap(data_, size_);
}

std::optional<OwnedBlock> OwnedBlock::create(std::string_view blockName, std::size_t size,
                                             std::string* error) {
    auto fail = [&](const char* step) -> std::optional<OwnedBlock> {
        if (error != nullptr)
            *error = errorText(step);
        return std::nullopt;
    };
    if (size == 0) {
        errno = EINVAL;
        return fail("size");
    }
    std::string path = sharedMemoryPath(blockName);
    // A block left behind by a crashed run must not be reused: its owner or size may differ.
    ::shm_unlink(path.c_str());
    const int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("shm_open");
    auto failAndUnlink = [&](const char* step) {
        const int saved = errno;
        ::close(fd);
        ::shm_unlink(path.c_str());
        errno = saved;
        return fail(step);
    };
    if (::fchmod(fd, 0600) != 0)
        return failAndUnlink("fchmod");
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
        return failAndUnlink("ftruncate");
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return failAndUnlink("fstat");
    if (static_cast<std::size_t>(info.st_size) != size) {
        errno = EIO;
        return failAndUnlink("size check");
    }
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED)
        return failAndUnlink("mmap");
    ::close(fd);
    return OwnedBlock(std::move(path), static_cast<std::byte*>(view), size);
}

OwnedBlock::OwnedBlock(OwnedBlock&& other) noexcept
    : path_(std::move(other.path_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {
    other.path_.clear();
}

OwnedBlock& OwnedBlock::operator=(OwnedBlock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        other.path_.clear();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

OwnedBlock::~OwnedBlock() {
    release();
}

void OwnedBlock::release() noexcept {
    unmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    if (!path_.empty())
        ::shm_unlink(path_.c_str());
    path_.clear();
}

}  // namespace orvel::platform
