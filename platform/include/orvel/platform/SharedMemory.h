// Named shared-memory blocks (POSIX shm): the renderer's published blocks and our own.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvel::platform {

// "/" + the setting ORVEL_SHM_NAMESPACE (empty by default) + the block's name. The namespace
// lets concurrent test processes keep their blocks apart.
std::string sharedMemoryPath(std::string_view blockName);

// A mapping of a block that another process published.
class PublishedBlock {
public:
    // Absent (nullopt) when the block does not exist, belongs to another user, is writable by
    // group or others, is smaller than minimumSize, or cannot be mapped.
    static std::optional<PublishedBlock> open(std::string_view blockName, std::size_t minimumSize,
                                              bool writable);

    PublishedBlock(PublishedBlock&& other) noexcept;
    PublishedBlock& operator=(PublishedBlock&& other) noexcept;
    PublishedBlock(const PublishedBlock&) = delete;
    PublishedBlock& operator=(const PublishedBlock&) = delete;
    ~PublishedBlock();

    std::span<std::byte> bytes() const { return {data_, size_}; }

private:
    PublishedBlock(std::byte* data, std::size_t size) : data_(data), size_(size) {}
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

// A block this process publishes: created exclusively with mode 0600 (a stale block of the same
// name is unlinked first), sized, its size confirmed with fstat; unlinked and unmapped when the
// object ends.
class OwnedBlock {
public:
    // nullopt on any failure; *error (when given) then says which step failed and why.
    static std::optional<OwnedBlock> create(std::string_view blockName, std::size_t size,
                                            std::string* error = nullptr);

    OwnedBlock(OwnedBlock&& other) noexcept;
    OwnedBlock& operator=(OwnedBlock&& other) noexcept;
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;
    ~OwnedBlock();

    std::span<std::byte> bytes() const { return {data_, size_}; }
    const std::string& path() const { return path_; }

private:
    OwnedBlock(std::string path, std::byte* data, std::size_t size)
        : path_(std::move(path)), data_(data), size_(size) {}
    void release() noexcept;
    std::string path_;
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace orvel::platform
