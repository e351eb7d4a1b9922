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

// A block that another process published, read and written through its descriptor (or read
// from a guarded mapping, see mapForReading): its owner can shrink it at any moment, and a read
// or write past its end then fails instead of raising a signal, as an unguarded access through a
// mapping would.
class PublishedBlock {
public:
    // Absent (nullopt) when the block does not exist, is not a regular file (a FIFO planted at
    // its name is refused without blocking), is a symbolic link, belongs to another user, is
    // writable by group or others, or is smaller than minimumSize.
    static std::optional<PublishedBlock> open(std::string_view blockName, std::size_t minimumSize,
                                              bool writable);

    PublishedBlock(PublishedBlock&& other) noexcept;
    PublishedBlock& operator=(PublishedBlock&& other) noexcept;
    PublishedBlock(const PublishedBlock&) = delete;
    PublishedBlock& operator=(const PublishedBlock&) = delete;
    ~PublishedBlock();

    // The size when it was opened.
    std::size_t size() const { return size_; }

    // Fills out from offset; false unless the block still holds every byte of it.
    bool read(std::size_t offset, std::span<std::byte> out) const;

    // Maps the block for reading: reads then copy from the mapping under a SIGBUS guard
    // (BusErrorGuard.h) instead of asking the kernel each time, and still fail on a block that
    // shrank. False, reads going on through the descriptor, when it cannot be mapped.
    bool mapForReading();

    // True when both are open on the same file, which has the same size for both: a block kept
    // open (and mapped) can then stand in for one opened afresh.
    bool sameFileAs(const PublishedBlock& other) const;

    // Writes bytes at offset of a block opened writable; false unless all of them went in
    // within the size the block had when it was opened.
    bool write(std::size_t offset, std::span<const std::byte> bytes) const;

private:
    PublishedBlock(int fd, std::size_t size) : fd_(fd), size_(size) {}
    void release() noexcept;
    int fd_ = -1;
    std::size_t size_ = 0;
    const std::byte* mapping_ = nullptr;  // size_ bytes, read-only, once mapped
};

// A block this process publishes: created exclusively with mode 0600 (a stale block of the same
// name is unlinked first), sized with its pages reserved, its size confirmed with fstat, and kept
// mapped; unlinked when the object ends. Writes copy into the mapping under a SIGBUS guard
// (BusErrorGuard.h), so a block that someone else truncates fails the write instead of raising a
// signal; or they go through the descriptor, which is cheaper for pages the mapping has not
// written yet.
class OwnedBlock {
public:
    // nullopt on any failure, including too little room in shared memory for the block's pages;
    // *error (when given) then says which step failed and why.
    static std::optional<OwnedBlock> create(std::string_view blockName, std::size_t size,
                                            std::string* error = nullptr);

    OwnedBlock(OwnedBlock&& other) noexcept;
    OwnedBlock& operator=(OwnedBlock&& other) noexcept;
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;
    ~OwnedBlock();

    std::size_t size() const { return size_; }
    const std::string& path() const { return path_; }

    // Enlarges the block to size with its new pages reserved, as create does; a smaller or
    // equal size leaves it as it is. False (the block then is no longer to be used) when the
    // block is not intact or the room is not there; *error says which step failed.
    bool grow(std::size_t size, std::string* error = nullptr);

    // True while the block still has the size it was created with; a block that someone else
    // truncated or grew is no longer the one being filled.
    bool intact() const;

    // Writes bytes at offset through the mapping; false when they would pass the block's size or
    // when pages of the range are gone (someone else truncated the block). The block's size is not
    // asked for: a writer that must know the block still has its size calls intact(). Any thread,
    // disjoint ranges at once.
    bool write(std::size_t offset, std::span<const std::byte> bytes) const;

    // Writes bytes at offset through the descriptor; false when they would pass the block's size,
    // when the block is no longer intact (a write past a shrunk end would grow it again) or when
    // the write failed. The kernel copies into the pages without touching the mapping, whose first
    // write of each page takes a fault: a block is filled faster this way the first time, and
    // through the mapping after. Any thread, disjoint ranges at once.
    bool writeThroughDescriptor(std::size_t offset, std::span<const std::byte> bytes) const;

    // Reads back from offset; false unless every byte of out was there.
    bool read(std::size_t offset, std::span<std::byte> out) const;

private:
    OwnedBlock(std::string path, int fd, std::size_t size, std::byte* mapping)
        : path_(std::move(path)), fd_(fd), size_(size), mapping_(mapping) {}
    void release() noexcept;
    std::string path_;
    int fd_ = -1;
    std::size_t size_ = 0;
    std::byte* mapping_ = nullptr;  // size_ bytes, shared
};

// Test seam: makes shared memory hold at most `bytes` more as far as OwnedBlock::create is
// concerned, as a small /dev/shm would; nullopt lifts the cap.
void capSharedMemoryForTesting(std::optional<std::size_t> bytes);

}  // namespace orvel::platform
