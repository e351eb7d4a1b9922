// Shared-memory blocks: which published blocks are trusted, and the life of our own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "orvel/platform/SharedMemory.h"

using namespace orvel::platform;

namespace {

// A block as another program would publish it; unlinked when the test ends.
class ForeignBlock {
public:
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

TEST(SharedMemory, PathIsSlashNamespaceAndName) {
    std::string expected = "/";
    expected += std::getenv("ORVEL_SHM_NAMESPACE");
    expected += "Port";
    EXPECT_EQ(sharedMemoryPath("Port"), expected);
}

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
        ForeignBlock block("State", c.size, c.mode);
        const auto opened = PublishedBlock::open("State", c.minimumSize, false);
        EXPECT_EQ(opened.has_value(), c.accepted) << c.name;
        if (opened) {
            EXPECT_EQ(opened->bytes().size(), c.size) << c.name;
        }
    }
    EXPECT_FALSE(PublishedBlock::open("State", 4, false).has_value()) << "absent";
}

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
    opened->bytes()[2] = std::byte{0x5A};
    auto again = PublishedBlock::open("State", 4, false);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->bytes()[2], std::byte{0x5A});
}

TEST(SharedMemory, OwnedBlockReplacesAStaleBlockPrivateAndSized) {
    {
        ForeignBlock stale("Scene", 64, 0666);
        const char marker[] = "stale";
        ASSERT_EQ(::write(stale.fd(), marker, sizeof marker), static_cast<ssize_t>(sizeof marker));
        std::string error;
        auto block = OwnedBlock::create("Scene", 4096, &error);
        ASSERT_TRUE(block.has_value()) << error;
        EXPECT_EQ(block->path(), sharedMemoryPath("Scene"));
        ASSERT_EQ(block->bytes().size(), 4096u);
        EXPECT_EQ(block->bytes()[0], std::byte{0}) << "the stale content was reused";
        const struct stat info = statOf(block->path());
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_size, 4096);
        EXPECT_EQ(info.st_uid, ::geteuid());
        // What we publish passes the checks a reader applies.
        block->bytes()[7] = std::byte{9};
        auto reader = PublishedBlock::open("Scene", 4096, false);
        ASSERT_TRUE(reader.has_value());
        EXPECT_EQ(reader->bytes()[7], std::byte{9});
    }
    EXPECT_FALSE(exists(sharedMemoryPath("Scene")));
}

TEST(SharedMemory, OwnedBlockIsUnlinkedOnceAfterMoves) {
    auto first = OwnedBlock::create("A", 16);
    auto second = OwnedBlock::create("B", 32);
    ASSERT_TRUE(first && second);
    OwnedBlock moved(std::move(*first));
    EXPECT_TRUE(first->path().empty());
    EXPECT_TRUE(first->bytes().empty());
    first.reset();
    EXPECT_TRUE(exists(sharedMemoryPath("A")));
    EXPECT_EQ(moved.bytes().size(), 16u);

    moved = std::move(*second);  // releases A, takes over B
    EXPECT_FALSE(exists(sharedMemoryPath("A")));
    EXPECT_EQ(moved.path(), sharedMemoryPath("B"));
    EXPECT_EQ(moved.bytes().size(), 32u);
    second.reset();
    EXPECT_TRUE(exists(sharedMemoryPath("B")));
    moved.bytes()[31] = std::byte{1};  // still mapped
}

TEST(SharedMemory, OwnedBlockOfSizeZeroFailsWithAReason) {
    std::string error;
    EXPECT_FALSE(OwnedBlock::create("Zero", 0, &error).has_value());
    EXPECT_NE(error.find("size"), std::string::npos) << error;
    EXPECT_FALSE(exists(sharedMemoryPath("Zero")));
}
