// POSIX shared memory in place of named file mappings.
#include "orvel/platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>  // shm_open
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "orvel/platform/BusErrorGuard.h"
#include "orvel/platform/Settings.h"

namespace orvel::platform {
namespace {

std::string errorText(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

void closeDescriptor(int fd) noexcept {
    if (fd >= 0)
        ::close(fd);
}

constexpr std::size_t NoCap = static_cast<std::size_t>(-1);
std::atomic<std::size_t> sharedMemoryCap{NoCap};

// One pread or pwrite that moves every byte or fails; a short count means the block ends
// before the range does.
template <typename Transfer, typename Byte>
bool transferAll(Transfer transfer, int fd, std::size_t offset, std::span<Byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t moved = transfer(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(moved));
        offset += static_cast<std::size_t>(moved);
    }
    return true;
}

bool inRange(std::size_t offset, std::size_t count, std::size_t size) {
    return offset <= size && count <= size - offset;
}

bool readAt(int fd, std::size_t offset, std::span<std::byte> out) {
    return transferAll(&::pread, fd, offset, out);
}

bool writeAt(int fd, std::size_t offset, std::span<const std::byte> bytes) {
    return transferAll(&::pwrite, fd, offset, bytes);
}

std::size_t currentSize(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0)
        return 0;
    return static_cast<std::size_t>(info.st_size);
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
    // Any local user can plant a FIFO at the name: without O_NONBLOCK the open would wait for a
    // writer before the checks below could refuse it.
    const int fd = ::shm_open(
        path.c_str(),
        (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    // A block someone else could have planted or could rewrite under us is not the renderer's.
    const bool trusted = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                         info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
                         info.st_size > 0 && static_cast<std::size_t>(info.st_size) >= minimumSize;
    if (!trusted) {
        ::close(fd);
        return std::nullopt;
    }
    return PublishedBlock(fd, static_cast<std::size_t>(info.st_size));
}

PublishedBlock::PublishedBlock(PublishedBlock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)) {}

PublishedBlock& PublishedBlock::operator=(PublishedBlock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
        mapping_ = std::exchange(other.mapping_, nullptr);
    }
    return *this;
}

PublishedBlock::~PublishedBlock() {
    release();
}

void PublishedBlock::release() noexcept {
    if (mapping_ != nullptr)
        ::munmap(const_cast<std::byte*>(mapping_), size_);
    mapping_ = nullptr;
    closeDescriptor(fd_);
    fd_ = -1;
}

bool PublishedBlock::mapForReading() {
    if (mapping_ != nullptr)
        return true;
    if (fd_ < 0)
        return false;
    void* mapping = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_, 0);
    if (mapping == MAP_FAILED)
        return false;
    mapping_ = static_cast<const std::byte*>(mapping);
    return true;
}

bool PublishedBlock::sameFileAs(const PublishedBlock& other) const {
    struct stat mine {};
    struct stat theirs {};
    return size_ == other.size_ && ::fstat(fd_, &mine) == 0 && ::fstat(other.fd_, &theirs) == 0 &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino &&
           currentSize(fd_) == size_;
}

bool PublishedBlock::read(std::size_t offset, std::span<std::byte> out) const {
    if (fd_ < 0 || !inRange(offset, out.size(), size_))
        return false;
    if (mapping_ != nullptr)
        return copyGuardingBusErrors(out.data(), mapping_ + offset, out.size());
    return readAt(fd_, offset, out);
}

bool PublishedBlock::write(std::size_t offset, std::span<const std::byte> bytes) const {
    // A write past the current end would grow a block its owner has just shrunk.
    return fd_ >= 0 && inRange(offset, bytes.size(), size_) &&
           inRange(offset, bytes.size(), currentSize(fd_)) && writeAt(fd_, offset, bytes);
}

namespace {

// Sets the block's size and reserves its pages: shared memory hands out its pages only when they
// are first touched, so without reserving them now a full /dev/shm would surface as a signal in
// the middle of the writes. The result is the failed step, or null.
const char* reserve(int fd, std::size_t size) {
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
        return "ftruncate";
    if (size > sharedMemoryCap.load()) {
        errno = ENOSPC;
        return "posix_fallocate";
    }
    if (const int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(size)); rc != 0) {
        errno = rc;
        return "posix_fallocate";
    }
    if (currentSize(fd) != size) {
        errno = EIO;
        return "size check";
    }
    return nullptr;
}

// The whole block, its page tables left to the writes that need them: a block is filled through
// its descriptor first (writeThroughDescriptor), and a mapping's first write of each page costs a
// fault whether or not its page tables were filled beforehand.
std::byte* mapWhole(int fd, std::size_t size) {
    void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return mapping == MAP_FAILED ? nullptr : static_cast<std::byte*>(mapping);
}

}  // namespace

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
    if (const char* step = reserve(fd, size))
        return failAndUnlink(step);
    std::byte* mapping = mapWhole(fd, size);
    if (mapping == nullptr)
        return failAndUnlink("mmap");
    return OwnedBlock(std::move(path), fd, size, mapping);
}

bool OwnedBlock::grow(std::size_t size, std::string* error) {
    if (!intact()) {
        errno = EIO;
        if (error != nullptr)
            *error = errorText("size check");
        return false;
    }
    if (size <= size_)
        return true;
    const char* step = reserve(fd_, size);
    if (step == nullptr) {
        ::munmap(mapping_, size_);
        size_ = size;
        mapping_ = mapWhole(fd_, size);
        if (mapping_ == nullptr) {
            size_ = 0;
            step = "mmap";
        }
    }
    if (step != nullptr && error != nullptr)
        *error = errorText(step);
    return step == nullptr;
}

OwnedBlock::OwnedBlock(OwnedBlock&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)) {
    other.path_.clear();
}

OwnedBlock& OwnedBlock::operator=(OwnedBlock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        other.path_.clear();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
        mapping_ = std::exchange(other.mapping_, nullptr);
    }
    return *this;
}

OwnedBlock::~OwnedBlock() {
    release();
}

bool OwnedBlock::intact() const {
    return fd_ >= 0 && currentSize(fd_) == size_;
}

bool OwnedBlock::write(std::size_t offset, std::span<const std::byte> bytes) const {
    return mapping_ != nullptr && inRange(offset, bytes.size(), size_) &&
           copyGuardingBusErrors(mapping_ + offset, bytes.data(), bytes.size());
}

bool OwnedBlock::writeThroughDescriptor(std::size_t offset,
                                        std::span<const std::byte> bytes) const {
    return fd_ >= 0 && inRange(offset, bytes.size(), size_) && intact() &&
           writeAt(fd_, offset, bytes);
}

bool OwnedBlock::read(std::size_t offset, std::span<std::byte> out) const {
    return fd_ >= 0 && inRange(offset, out.size(), size_) && readAt(fd_, offset, out);
}

void OwnedBlock::release() noexcept {
    if (mapping_ != nullptr)
        ::munmap(mapping_, size_);
    mapping_ = nullptr;
    closeDescriptor(fd_);
    fd_ = -1;
    size_ = 0;
    if (!path_.empty())
        ::shm_unlink(path_.c_str());
    path_.clear();
}

void capSharedMemoryForTesting(std::optional<std::size_t> bytes) {
    sharedMemoryCap = bytes.value_or(NoCap);
}

}  // namespace orvel::platform
