// The processor probe's decision rules, the build each level runs, the abort cases, and the
// first kernel calls of several threads racing to fill the cache.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "mu/CpuLevel.h"
#include "mu/KernelBuilds.h"
#include "mu/Kernels.h"

namespace {

using mu::CpuIdWords;
using mu::CpuLevel;

constexpr std::uint32_t kSse2 = 1u << 26;  // leaf 1 EDX
constexpr std::uint32_t kSse41 = 1u << 19, kOsxsave = 1u << 27, kAvx = 1u << 28;
constexpr std::uint32_t kF16c = 1u << 29, kRdrand = 1u << 30;  // leaf 1 ECX
constexpr std::uint32_t kAvx2 = 1u << 5, kF = 1u << 16, kDq = 1u << 17, kCd = 1u << 28;
constexpr std::uint32_t kBw = 1u << 30, kVl = 1u << 31, kPf = 1u << 26, kEr = 1u << 27;
// kAvx2Cpu adds F16C and RDRAND, which the rows show AVX2 needs on top of the AVX bits.
constexpr std::uint32_t kAvxCpu = kSse41 | kOsxsave | kAvx;
constexpr std::uint32_t kAvx2Cpu = kAvxCpu | kF16c | kRdrand;

TEST(CpuLevel, DecisionRules) {
    struct Row {
        const char* name;
        CpuIdWords words;
        std::optional<CpuLevel> expected;
    };
    // The rows show: no SSE2 bit gives no level; AVX needs OSXSAVE and a fourth word of 0x7 (0x3
    // is not enough); AVX-512 levels need 0xE7 and AVX2, otherwise the level falls back to AVX2 or
    // AVX.
    const Row rows[] = {
        {"nothing at all", {0, 0, 0, 0}, std::nullopt},
        {"SSE2 only", {0, kSse2, 0, 0}, CpuLevel::SSE2},
        {"SSE4.1", {kSse41, kSse2, 0, 0}, CpuLevel::SSE4},
        {"AVX reported but YMM state not saved", {kAvxCpu, kSse2, 0, 0x3}, CpuLevel::SSE4},
        {"AVX without OSXSAVE", {kSse41 | kAvx, kSse2, kAvx2, 0xE7}, CpuLevel::SSE4},
        {"AVX", {kAvxCpu, kSse2, 0, 0x7}, CpuLevel::AVX},
        {"AVX2 without F16C", {kAvxCpu | kRdrand, kSse2, kAvx2, 0x7}, CpuLevel::AVX},
        {"AVX2 without RDRAND", {kAvxCpu | kF16c, kSse2, kAvx2, 0x7}, CpuLevel::AVX},
        {"AVX2, F16C and RDRAND", {kAvx2Cpu, kSse2, kAvx2, 0x7}, CpuLevel::AVX2},
        {"AVX-512 server set",
         {kAvx2Cpu, kSse2, kAvx2 | kF | kDq | kCd | kBw | kVl, 0xE7},
         CpuLevel::AVX512SKX},
        {"AVX-512 F, CD, ER, PF without DQ, BW, VL",
         {kAvx2Cpu, kSse2, kAvx2 | kF | kCd | kPf | kEr, 0xE7},
         CpuLevel::AVX512KNL},
        {"AVX-512 server set, ZMM state disabled, YMM enabled",
         {kAvx2Cpu, kSse2, kAvx2 | kF | kDq | kCd | kBw | kVl, 0x7},
         CpuLevel::AVX2},
        {"AVX-512 server set, ZMM state disabled, no F16C",
         {kAvxCpu, kSse2, kAvx2 | kF | kDq | kCd | kBw | kVl, 0x7},
         CpuLevel::AVX},
        {"AVX-512 F without AVX2 is tested for AVX only",
         {kAvx2Cpu, kSse2, kF | kDq | kCd | kBw | kVl, 0xE7},
         CpuLevel::AVX},
        {"AVX-512 F and AVX2 without a complete subset",
         {kAvx2Cpu, kSse2, kAvx2 | kF | kDq, 0xE7},
         CpuLevel::AVX2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mu::cpuLevelFromWords(row.words), row.expected);
    }
}

TEST(CpuLevel, BuildChosenPerLevel) {
    // AVX2 and the AVX512KNL level both run the AVX build; only AVX512SKX runs the AVX512 build.
    EXPECT_EQ(mu::buildForLevel(CpuLevel::SSE4), mu::KernelBuild::SSE4);
    EXPECT_EQ(mu::buildForLevel(CpuLevel::AVX), mu::KernelBuild::AVX);
    EXPECT_EQ(mu::buildForLevel(CpuLevel::AVX2), mu::KernelBuild::AVX);
    EXPECT_EQ(mu::buildForLevel(CpuLevel::AVX512KNL), mu::KernelBuild::AVX);
    EXPECT_EQ(mu::buildForLevel(CpuLevel::AVX512SKX), mu::KernelBuild::AVX512);
}

TEST(CpuLevel, RealProbeAgreesWithTheOperatingSystem) {
    // On the machine running the tests the SSE2 bit must be set, the probe must agree with
    // decoding its own words, and the level must be at least SSE4.
    const CpuIdWords words = mu::readCpuIdWords();
    EXPECT_NE(words.leaf1Edx & kSse2, 0u);
    const CpuLevel level = mu::probeCpuLevel();
    EXPECT_EQ(level, *mu::cpuLevelFromWords(words));
    EXPECT_GE(static_cast<int>(level), static_cast<int>(CpuLevel::SSE4));
}

// Probing an SSE2-only description succeeds; the first kernel call then ends the process.
void firstKernelCallOnSse2OnlyProcessor() {
    static const CpuIdWords sse2Only = {0, kSse2, 0, 0};
    // The injected words take effect only after the reset clears the cached level.
    mu::testing::setCpuIdWordsForTesting(&sse2Only);
    mu::testing::resetCpuLevelForTesting();
    mu::ensureCpuLevel();
    // Returns before the kernel call if the probe gave another level, so only the kernel call
    // itself can end the process.
    if (mu::cachedCpuLevel() != CpuLevel::SSE2)
        return;
    const std::uint32_t words[2] = {1, 2};
    mu::SumWords32(words, 2);
}

TEST(CpuLevelDeathTest, Sse2OnlyProcessorAbortsAtTheFirstKernelCall) {
    // The threadsafe style runs the death test in a freshly started process, so the injected words
    // and cached level never reach this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(firstKernelCallOnSse2OnlyProcessor(), "");
}

TEST(CpuLevelDeathTest, ProcessorWithoutSse2AbortsInTheProbe) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Words without the SSE2 bit make the probe itself end the process, before any kernel call.
    static const CpuIdWords none = {};
    EXPECT_DEATH(
        {
            mu::testing::setCpuIdWordsForTesting(&none);
            mu::testing::resetCpuLevelForTesting();
            mu::probeCpuLevel();
        },
        "");
}

TEST(CpuLevel, InjectedLevelsRunTheirBuild) {
    // Probing an SSE2-only description does not end the process; only a kernel call would.
    static const CpuIdWords sse2Only = {0, kSse2, 0, 0};
    mu::testing::setCpuIdWordsForTesting(&sse2Only);
    mu::testing::resetCpuLevelForTesting();
    mu::ensureCpuLevel();
    EXPECT_EQ(mu::cachedCpuLevel(), CpuLevel::SSE2);
    // The SSE2 level has no SSE4 kernel set.
    EXPECT_EQ(mu::supportedKernelSet(mu::KernelBuild::SSE4), nullptr);

    // An AVX-only processor description runs the AVX build through the dispatch entries.
    static const CpuIdWords avxOnly = {kAvxCpu, kSse2, 0, 0x7};
    mu::testing::setCpuIdWordsForTesting(&avxOnly);
    mu::testing::resetCpuLevelForTesting();
    const std::uint32_t words[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 2};
    // No probe is called explicitly: the first kernel call probes lazily; 0xFFFFFFFF * 2 + 2 =
    // 0x200000000 shows the 64-bit sum does not wrap.
    EXPECT_EQ(mu::SumWords32(words, 3), 0x200000000ull);
    EXPECT_EQ(mu::cachedCpuLevel(), CpuLevel::AVX);
    // Clearing the injection and the cache lets later tests probe the real processor.
    mu::testing::setCpuIdWordsForTesting(nullptr);
    mu::testing::resetCpuLevelForTesting();
}

TEST(CpuLevel, EightThreadsMakingTheirFirstCallTogether) {
    // With the cache cleared, all eight threads race to make the first probe.
    mu::testing::resetCpuLevelForTesting();
    std::vector<std::uint32_t> words(1000);
    for (std::uint32_t i = 0; i < words.size(); ++i)
        words[i] = i * 4099u;
    std::uint64_t expected = 0;
    for (std::uint32_t w : words)
        expected += w;

    std::atomic<int> ready{0};
    std::vector<std::uint64_t> sums(8);
    std::vector<int> levels(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // Spins until all eight threads are running, so their first calls overlap.
            while (ready.load() < 8) {
            }
            sums[t] = mu::SumWords32(words.data(), static_cast<int>(words.size()));
            levels[t] = static_cast<int>(mu::cachedCpuLevel());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(sums[t], expected);
        // Each thread must see the correct sum and the same level as a fresh probe.
        EXPECT_EQ(levels[t], static_cast<int>(mu::probeCpuLevel()));
    }
}

}  // namespace
