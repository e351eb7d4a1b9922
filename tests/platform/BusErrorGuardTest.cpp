// Guarded copies over a mapping that someone else truncates, and the SIGBUS handlers that were
// there before ours.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "orvel/platform/BusErrorGuard.h"
#include "orvel/platform/SharedMemory.h"

using namespace orvel::platform;

namespace {

// Two pages of a shared-memory file, mapped; the second page is gone after truncate().
class TruncatedMapping {
public:
    TruncatedMapping() : path_(sharedMemoryPath("Guarded")), page_(::sysconf(_SC_PAGESIZE)) {
        ::shm_unlink(path_.c_str());
        fd_ = ::shm_open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::ftruncate(fd_, 2 * page_), 0);
        void* mapping = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        EXPECT_NE(mapping, MAP_FAILED);
        bytes_ = static_cast<char*>(mapping);
    }
    ~TruncatedMapping() {
        ::munmap(bytes_, 2 * page_);
        ::close(fd_);
        ::shm_unlink(path_.c_str());
    }
    TruncatedMapping(const TruncatedMapping&) = delete;
    TruncatedMapping& operator=(const TruncatedMapping&) = delete;

    void truncate() { ASSERT_EQ(::ftruncate(fd_, page_), 0); }
    char* first() const { return bytes_; }
    char* second() const { return bytes_ + page_; }
    std::size_t page() const { return static_cast<std::size_t>(page_); }

private:
    std::string path_;
    long page_;
    int fd_ = -1;
    char* bytes_ = nullptr;
};

sigjmp_buf testJump;
std::atomic<int> testHandlerCalls{0};

void testHandler(int, siginfo_t*, void*) {
    ++testHandlerCalls;
    siglongjmp(testJump, 1);
}

struct sigaction currentBusAction() {
    struct sigaction current {};
    ::sigaction(SIGBUS, nullptr, &current);
    return current;
}

}  // namespace

TEST(BusErrorGuard, CopiesTouchingATruncatedPageFailWithoutASignalOnAnyThread) {
    TruncatedMapping mapping;
    std::vector<char> local(2 * mapping.page(), 'x');
    ASSERT_TRUE(copyGuardingBusErrors(mapping.second(), local.data(), 16)) << "before truncation";
    mapping.truncate();
    struct Case {
        const char* what;
        void* to;
        const void* from;
        std::size_t size;
        bool copied;
    };
    const Case cases[] = {
        {"into the page that stays", mapping.first(), local.data(), mapping.page(), true},
        {"out of the page that stays", local.data(), mapping.first(), mapping.page(), true},
        {"into the page that is gone", mapping.second(), local.data(), 16, false},
        {"out of the page that is gone", local.data(), mapping.second(), 16, false},
        {"across the new end", mapping.first() + 8, local.data(), mapping.page(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(copyGuardingBusErrors(c.to, c.from, c.size), c.copied) << c.what;

    // Guarded copies run at once on several threads, each caught on its own.
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            std::vector<char> source(64, 'y');
            for (int i = 0; i < 50; ++i) {
                if (!copyGuardingBusErrors(mapping.second(), source.data(), source.size()))
                    ++failed;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failed, 200);
}

// A SIGBUS that is not a guarded copy's goes to the handler that was there before ours, and
// that handler is back in place once the last scope ends.
TEST(BusErrorGuard, OtherFaultsReachTheEarlierHandlerWhichComesBackAfterTheScopes) {
    TruncatedMapping mapping;
    mapping.truncate();
    struct sigaction mine {};
    mine.sa_sigaction = &testHandler;
    mine.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&mine.sa_mask);
    struct sigaction original {};
    ASSERT_EQ(::sigaction(SIGBUS, &mine, &original), 0);
    testHandlerCalls = 0;
    {
        const BusErrorScope outer;
        {
            const BusErrorScope inner;
            EXPECT_NE(currentBusAction().sa_sigaction, &testHandler) << "ours is in place";
            if (sigsetjmp(testJump, 1) == 0) {
                *static_cast<volatile char*>(mapping.second()) = 1;  // not a guarded copy
                ADD_FAILURE() << "the write into the truncated page raised nothing";
            }
            EXPECT_EQ(testHandlerCalls, 1);
        }
        EXPECT_NE(currentBusAction().sa_sigaction, &testHandler) << "the outer scope still holds";
    }
    EXPECT_EQ(currentBusAction().sa_sigaction, &testHandler);
    ASSERT_EQ(::sigaction(SIGBUS, &original, nullptr), 0);
}
