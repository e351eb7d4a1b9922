// Shared-memory blocks: which published blocks are trusted, and the life of our own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "orvel/platform/SharedMemory.h"

using namespace orvel::platform;

namespace {

// A block as another program would publish it; unlinked when the test ends.
class ForeignBlock {
public:
    // Any leftover block under the name is unlinked first, so that the exclusive create can
    // succeed. EXPECT is used here because a constructor cannot use ASSERT.
    ForeignBlock(const std::string& name, std::size_t size, mode_t mode)
        : path_(sharedMemoryPath(name)) {
        ::shm_unlink(path_.c_str());
        fd_ = ::shm_open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd_, 0) << std::strerror(errno);
        EXPECT_EQ(::ftruncate(fd_, static_cast<off_t>(size)), 0);
        EXPECT_EQ(::fchmod(fd_, mode), 0);  // the creation mode is filtered by the umask
    }
    ~ForeignBlock() {
        ::close(fd_);
        ::shm_unlink(path_.c_str());
    }
    ForeignBlock(const ForeignBlock&) = delete;
    ForeignBlock& operator=(const ForeignBlock&) = delete;
    int fd() const { return fd_; }

private:
    std::string path_;
    int fd_ = -1;
};

// If the open fails, the zero-filled stat is returned, so checks on mode, size or owner fail
// instead of reading indeterminate values.
struct stat statOf(const std::string& path) {
    struct stat info {};
    const int fd = ::shm_open(path.c_str(), O_RDONLY, 0);
    if (fd >= 0) {
        ::fstat(fd, &info);
        ::close(fd);
    }
    return info;
}

bool exists(const std::string& path) {
    const int fd = ::shm_open(path.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

}  // namespace

// The test environment must set ORVEL_SHM_NAMESPACE. With "t1_" the result would be "/t1_Port".
TEST(SharedMemory, PathIsSlashNamespaceAndName) {
    std::string expected = "/";
    expected += std::getenv("ORVEL_SHM_NAMESPACE");
    expected += "Port";
    EXPECT_EQ(sharedMemoryPath("Port"), expected);
}

// Group or other write permission rejects a block, while read permission for all does not. A block
// smaller than the minimum is rejected, and so is an empty block even with a minimum of 0. size()
// reports the block's real size: 4, not the minimum of 2.
TEST(SharedMemory, PublishedBlockIsTrustedOnlyWhenPrivateEnoughAndLargeEnough) {
    struct Case {
        const char* name;
        std::size_t size;
        mode_t mode;
        std::size_t minimumSize;
        bool accepted;
    };
    const Case cases[] = {
        {"owner only", 4, 0600, 4, true},      {"readable by all", 4, 0644, 2, true},
        {"group-writable", 4, 0620, 4, false}, {"other-writable", 4, 0602, 4, false},
        {"too small", 2, 0600, 4, false},      {"empty", 0, 0600, 0, false},
    };
    for (const Case& c : cases) {
        // Each case recreates "State", and the destructor unlinks it, so after the loop the name
        // is absent.
        ForeignBlock block("State", c.size, c.mode);
        const auto opened = PublishedBlock::open("State", c.minimumSize, false);
        EXPECT_EQ(opened.has_value(), c.accepted) << c.name;
        if (opened) {
            EXPECT_EQ(opened->size(), c.size) << c.name;
        }
    }
    EXPECT_FALSE(PublishedBlock::open("State", 4, false).has_value()) << "absent";
}

// Changing a block's owner requires running as root; otherwise the test is skipped.
TEST(SharedMemory, PublishedBlockOfAnotherUserIsAbsent) {
    ForeignBlock block("State", 4, 0600);
    if (::geteuid() != 0 || ::fchown(block.fd(), 65534, 65534) != 0) {
        GTEST_SKIP() << "changing a block's owner needs root";
    }
    EXPECT_FALSE(PublishedBlock::open("State", 4, false).has_value());
}

TEST(SharedMemory, WritablePublishedBlockWritesThrough) {
    ForeignBlock block("State", 4, 0600);
    auto opened = PublishedBlock::open("State", 4, true);
    ASSERT_TRUE(opened.has_value());
    const std::byte marker{0x5A};
    EXPECT_TRUE(opened->write(2, std::span(&marker, 1)));
    // Offset 3 plus 2 bytes reaches past the 4-byte block, so the whole write is refused, not
    // shortened.
    EXPECT_FALSE(opened->write(3, std::span(&marker, 2))) << "past the end";
    auto again = PublishedBlock::open("State", 4, false);
    ASSERT_TRUE(again.has_value());
    std::byte back{};
    EXPECT_TRUE(again->read(2, std::span(&back, 1)));
    EXPECT_EQ(back, marker);
    // A block opened with writable false refuses writes even though the file itself allows them.
    EXPECT_FALSE(again->write(2, std::span(&marker, 1))) << "opened read-only";
}

// A stale block with mode 0666 and content already sits at the name. create must start over with
// zeroed content, mode 0600, the exact size and the caller as owner.
TEST(SharedMemory, OwnedBlockReplacesAStaleBlockPrivateAndSized) {
    {
        ForeignBlock stale("Scene", 64, 0666);
        const char marker[] = "stale";
        // Writing "stale" at the start means a reused file would show a nonzero first byte.
        ASSERT_EQ(::write(stale.fd(), marker, sizeof marker), static_cast<ssize_t>(sizeof marker));
        std::string error;
        auto block = OwnedBlock::create("Scene", 4096, &error);
        ASSERT_TRUE(block.has_value()) << error;
        EXPECT_EQ(block->path(), sharedMemoryPath("Scene"));
        ASSERT_EQ(block->size(), 4096u);
        std::byte first{0xFF};
        EXPECT_TRUE(block->read(0, std::span(&first, 1)));
        EXPECT_EQ(first, std::byte{0}) << "the stale content was reused";
        const struct stat info = statOf(block->path());
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_size, 4096);
        EXPECT_EQ(info.st_uid, ::geteuid());
        // What we publish passes the checks a reader applies.
        const std::byte nine{9};
        EXPECT_TRUE(block->write(7, std::span(&nine, 1)));
        auto reader = PublishedBlock::open("Scene", 4096, false);
        ASSERT_TRUE(reader.has_value());
        std::byte back{};
        EXPECT_TRUE(reader->read(7, std::span(&back, 1)));
        EXPECT_EQ(back, nine);
        back = {};
        // After mapForReading, reads come from the mapping, and the byte written by the owner must
        // still be visible there.
        ASSERT_TRUE(reader->mapForReading());
        EXPECT_TRUE(reader->read(7, std::span(&back, 1)));
        EXPECT_EQ(back, nine) << "read from the mapping";
        // Offset 4096 is one past the last byte, so the read fails.
        EXPECT_FALSE(reader->read(4096, std::span(&back, 1))) << "past the end";
        const auto again = PublishedBlock::open("Scene", 4096, false);
        ASSERT_TRUE(again.has_value());
        // Two opens of the same unchanged file compare equal. Growing the file changes its size
        // and breaks the match, and another file of the same size does not match either.
        EXPECT_TRUE(reader->sameFileAs(*again));
        ASSERT_TRUE(block->grow(8192));
        const auto grown = PublishedBlock::open("Scene", 4096, false);
        ASSERT_TRUE(grown.has_value());
        EXPECT_FALSE(reader->sameFileAs(*grown)) << "the size changed";
        auto other = OwnedBlock::create("Other", 8192);
        ASSERT_TRUE(other.has_value());
        const auto otherReader = PublishedBlock::open("Other", 4096, false);
        ASSERT_TRUE(otherReader.has_value());
        EXPECT_FALSE(grown->sameFileAs(*otherReader)) << "another file of the same size";
    }
    // Once both blocks go out of scope, nothing remains under the name.
    EXPECT_FALSE(exists(sharedMemoryPath("Scene")));
}

TEST(SharedMemory, OwnedBlockIsUnlinkedOnceAfterMoves) {
    auto first = OwnedBlock::create("A", 16);
    auto second = OwnedBlock::create("B", 32);
    ASSERT_TRUE(first && second);
    // The moved-from block is left empty: no path, size 0, not intact. Destroying it must not
    // unlink "A".
    OwnedBlock moved(std::move(*first));
    EXPECT_TRUE(first->path().empty());
    EXPECT_EQ(first->size(), 0u);
    EXPECT_FALSE(first->intact());
    first.reset();
    EXPECT_TRUE(exists(sharedMemoryPath("A")));
    EXPECT_EQ(moved.size(), 16u);

    // Move assignment first unlinks the block it held ("A") and then takes over "B". Destroying
    // the emptied source afterwards leaves "B" in place.
    moved = std::move(*second);  // releases A, takes over B
    EXPECT_FALSE(exists(sharedMemoryPath("A")));
    EXPECT_EQ(moved.path(), sharedMemoryPath("B"));
    EXPECT_EQ(moved.size(), 32u);
    second.reset();
    EXPECT_TRUE(exists(sharedMemoryPath("B")));
    const std::byte one{1};
    // Offset 31 is the last byte of the 32-byte block, which shows the moved descriptor and
    // mapping still work.
    EXPECT_TRUE(moved.write(31, std::span(&one, 1)));  // still open
}

TEST(SharedMemory, OwnedBlockOfSizeZeroFailsWithAReason) {
    std::string error;
    // A zero size is refused with a reason that mentions size, and no name is left behind.
    EXPECT_FALSE(OwnedBlock::create("Zero", 0, &error).has_value());
    EXPECT_NE(error.find("size"), std::string::npos) << error;
    EXPECT_FALSE(exists(sharedMemoryPath("Zero")));
}

// Anyone can plant something at a block's name in /dev/shm; none of it may block the open or be
// taken for the renderer's block.
TEST(SharedMemory, PlantedNonBlocksAreAbsentAtOnce) {
    const std::filesystem::path shm = "/dev/shm";
    const std::string name = "Planted";
    // The file under /dev/shm is the block path without its leading slash.
    const std::filesystem::path planted = shm / sharedMemoryPath(name).substr(1);
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    // A valid owned block serves as the link target, so a link is refused even when it points at
    // an acceptable block.
    auto target = OwnedBlock::create("PlantTarget", 4);
    ASSERT_TRUE(target);
    // Opening a FIFO for reading could wait for a writer. The one-second limit below checks that
    // no open blocks like this.
    const Case cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0) << std::strerror(errno); }},
        {"folder", [&] { std::filesystem::create_directory(planted); }},
        {"symbolic link to a good block",
         [&] { std::filesystem::create_symlink(shm / target->path().substr(1), planted); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        for (const bool writable : {false, true}) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(PublishedBlock::open(name, 2, writable).has_value());
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        }
        // Each planted entry is removed so the next case can plant at the same name.
        std::filesystem::remove(planted);
    }
}

// The block is shrunk to zero after it was opened and checked at 4 bytes. Offset 2 with 2 bytes
// was in range before, and both reads and writes must now fail without the process getting a
// signal.
TEST(SharedMemory, ReadsAndWritesOfAShrunkBlockFailWithoutASignal) {
    for (const bool mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "mapped" : "through the descriptor");
        ForeignBlock foreign("State", 4, 0600);
        auto opened = PublishedBlock::open("State", 4, true);
        ASSERT_TRUE(opened);
        if (mapped) {
            ASSERT_TRUE(opened->mapForReading());
        }
        ASSERT_EQ(::ftruncate(foreign.fd(), 0), 0);
        std::byte word[2]{};
        EXPECT_FALSE(opened->read(2, word));
        EXPECT_FALSE(opened->write(0, word));
        struct stat info {};
        ASSERT_EQ(::fstat(foreign.fd(), &info), 0);
        // A write through the descriptor could extend the file again, so the size must still be 0.
        EXPECT_EQ(info.st_size, 0) << "a write grew the block its owner shrank";
    }
}

// Both write forms: through the mapping (a vanished page fails under the SIGBUS guard) and
// through the descriptor (which must not grow back a block that someone else shrank).
TEST(SharedMemory, OwnedBlockTruncatedBySomeoneElseRefusesWrites) {
    // The block is 1 MiB, and its last 4096 bytes are written and read back. A write starting at
    // size minus 1 with 4096 bytes runs past the end and is refused.
    for (const bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "through the mapping" : "through the descriptor");
        auto block = OwnedBlock::create("Scene", 1 << 20);
        ASSERT_TRUE(block);
        const auto write = [&](std::size_t offset, std::span<const std::byte> bytes) {
            return mapped ? block->write(offset, bytes)
                          : block->writeThroughDescriptor(offset, bytes);
        };
        std::vector<std::byte> bytes(4096, std::byte{7});
        bytes.back() = std::byte{9};
        EXPECT_TRUE(block->intact());
        EXPECT_TRUE(write(block->size() - bytes.size(), bytes));
        std::vector<std::byte> back(bytes.size());
        EXPECT_TRUE(block->read(block->size() - back.size(), back));
        EXPECT_EQ(back, bytes);
        EXPECT_FALSE(write(block->size() - 1, bytes)) << "past the end";
        // A separate descriptor truncates the block behind the owner's back. The owner then
        // reports it is no longer intact and refuses writes and reads.
        const int fd = ::shm_open(block->path().c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        EXPECT_FALSE(block->intact());
        EXPECT_FALSE(write(0, bytes));
        struct stat info {};
        ASSERT_EQ(::fstat(fd, &info), 0);
        EXPECT_EQ(info.st_size, 0) << "a write grew the block someone else shrank";
        ::close(fd);
        EXPECT_FALSE(block->read(0, back));
    }
}

TEST(SharedMemory, OwnedBlockWithoutRoomForItsPagesFailsWithAReason) {
    // The cap is 64 KiB. One byte over fails with a reason naming posix_fallocate and leaves no
    // name behind, while exactly 64 KiB succeeds.
    capSharedMemoryForTesting(64 * 1024);
    std::string error;
    EXPECT_FALSE(OwnedBlock::create("Big", 64 * 1024 + 1, &error).has_value());
    EXPECT_NE(error.find("posix_fallocate"), std::string::npos) << error;
    EXPECT_FALSE(exists(sharedMemoryPath("Big")));
    EXPECT_TRUE(OwnedBlock::create("Small", 64 * 1024).has_value());
    // The cap is cleared here; a failed EXPECT above does not return, so this still runs.
    capSharedMemoryForTesting(std::nullopt);
}

TEST(SharedMemory, OwnedBlockGrownKeepsItsBytesAndTakesWritesToItsNewEnd) {
    auto block = OwnedBlock::create("Scene", 4096);
    ASSERT_TRUE(block);
    const std::vector<std::byte> head(100, std::byte{3}), tail(100, std::byte{4});
    ASSERT_TRUE(block->write(0, head));
    // Growing from 4096 to 1 MiB keeps the first 100 bytes, and the new last 100 bytes take
    // writes.
    ASSERT_TRUE(block->grow(1 << 20));
    EXPECT_EQ(block->size(), std::size_t{1} << 20);
    EXPECT_TRUE(block->write(block->size() - tail.size(), tail));
    std::vector<std::byte> back(100);
    ASSERT_TRUE(block->read(0, back));
    EXPECT_EQ(back, head);
    ASSERT_TRUE(block->read(block->size() - back.size(), back));
    EXPECT_EQ(back, tail);
    // A size below the current one counts as success and leaves the block at 1 MiB.
    EXPECT_TRUE(block->grow(4096)) << "a smaller size leaves it as it is";
    EXPECT_EQ(block->size(), std::size_t{1} << 20);
}
