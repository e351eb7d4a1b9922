// Shared pieces of the kernel tests: test data with special values, and memory fenced by
// inaccessible pages so that any access past an array faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "mu/KernelBuilds.h"

namespace mu::test {

inline std::string buildName(KernelBuild b) {
    return b == KernelBuild::SSE4 ? "SSE4" : b == KernelBuild::AVX ? "AVX" : "AVX512";
}

// Element counts that reach every block and tail shape of every build: 0 to three blocks of
// the widest build and three more, then two larger ones.
inline std::vector<int> kernelTestCounts() {
    std::vector<int> counts;
    for (int n = 0; n <= 3 * 16 + 3; ++n)
        counts.push_back(n);
    counts.push_back(1000);
    counts.push_back(4097);
    return counts;
}

inline std::uint32_t nextRandom(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Values in [-10, 10] with every 7th value one of the special values; NaN only when allowed.
inline void fillFloats(float* p, std::size_t n, std::uint32_t seed, bool allowNaN) {
    const float specials[] = {0.0f,
                              -0.0f,
                              1e-40f,
                              -3e-39f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1e30f,
                              std::numeric_limits<float>::quiet_NaN()};
    const std::size_t specialCount = allowNaN ? std::size(specials) : std::size(specials) - 1;
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t r = nextRandom(state);
        if (r % 7 == 3) {
            p[i] = specials[(r / 7) % specialCount];
        } else {
            p[i] = static_cast<float>(r % 2000001) / 100000.0f - 10.0f;
        }
    }
}

inline void fillWords(void* p, std::size_t words, std::uint32_t seed) {
    std::uint32_t state = seed;
    auto* w = static_cast<std::uint32_t*>(p);
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint32_t r = nextRandom(state);
        w[i] = r % 5 == 0 ? 0xFFFFFFFFu : (r * 2654435761u) ^ (r << 9);
    }
}

// Pages of memory between two inaccessible guard pages.
class GuardedRegion {
public:
    explicit GuardedRegion(std::size_t bytes) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        dataBytes_ = (bytes + page_ - 1) / page_ * page_ + page_;
        void* base = mmap(nullptr, dataBytes_ + 2 * page_, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        base_ = static_cast<unsigned char*>(base);
        mprotect(base_, page_, PROT_NONE);
        mprotect(base_ + page_ + dataBytes_, page_, PROT_NONE);
    }
    ~GuardedRegion() { munmap(base_, dataBytes_ + 2 * page_); }
    GuardedRegion(const GuardedRegion&) = delete;
    GuardedRegion& operator=(const GuardedRegion&) = delete;

    // bytes that start right after the leading guard page
    void* head() { return base_ + page_; }
    // bytes that end right at the trailing guard page
    void* tail(std::size_t bytes) { return base_ + page_ + dataBytes_ - bytes; }

private:
    unsigned char* base_ = nullptr;
    std::size_t page_ = 0;
    std::size_t dataBytes_ = 0;
};

}  // namespace mu::test
