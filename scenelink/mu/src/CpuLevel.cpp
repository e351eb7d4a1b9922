// The processor probe and its process-wide cache.
#include "mu/CpuLevel.h"

#include <cpuid.h>

#include <atomic>
#include <cstdlib>

namespace mu {
namespace {

// Bits of the identification words, named as the decision rules use them.
constexpr std::uint32_t kLeaf1EcxSse41 = 1u << 19;
constexpr std::uint32_t kLeaf1EcxOsxsave = 1u << 27;
constexpr std::uint32_t kLeaf1EcxOsxsaveAvx = (1u << 27) | (1u << 28);
constexpr std::uint32_t kLeaf1EcxF16cRdrand = (1u << 29) | (1u << 30);
constexpr std::uint32_t kLeaf1EdxSse2 = 1u << 26;
constexpr std::uint32_t kLeaf7EbxAvx2 = 1u << 5;
// Both bits must be set: the AVX-512 checks in cpuLevelFromWords use this mask, and the AVX2 bit
// is one of the two.
constexpr std::uint32_t kLeaf7EbxAvx2Avx512F = (1u << 5) | (1u << 16);
constexpr std::uint32_t kLeaf7EbxSkx = 0xD0020000u;  // DQ, CD, BW, VL
constexpr std::uint32_t kLeaf7EbxKnl = 0x1C000000u;  // PF, ER, CD
constexpr std::uint64_t kXcr0YmmState = 0x6;
// Every bit of kXcr0YmmState is also in kXcr0ZmmState (0x6 & 0xE6 == 0x6), so a word that passes
// the AVX-512 state check also passes the AVX one.
constexpr std::uint64_t kXcr0ZmmState = 0xE6;

// True when every bit of mask is set in word; a mask of 0 is always satisfied.
bool all(std::uint64_t word, std::uint64_t mask) {
    return (word & mask) == mask;
}

// -1 means not probed yet; any other value is a CpuLevel stored as int.
std::atomic<int> cachedLevel{-1};
// The injected words are not owned here; they must stay alive for as long as probes may read them.
std::atomic<const CpuIdWords*> injectedWords{nullptr};

}  // namespace

// The levels are tried from widest to narrowest, and each failed test falls through to the next.
// For example, words with AVX512F but neither the SKX nor the KNL group complete still reach the
// AVX test. AVX with the AVX2 bit but without both F16C and RDRAND gives AVX, not AVX2. Words with
// neither SSE4.1 nor SSE2 give nullopt.
std::optional<CpuLevel> cpuLevelFromWords(const CpuIdWords& w) {
    if (all(w.leaf1Ecx, kLeaf1EcxOsxsave)) {
        if (all(w.leaf7Ebx, kLeaf7EbxAvx2Avx512F) && all(w.xcr0, kXcr0ZmmState)) {
            if (all(w.leaf7Ebx, kLeaf7EbxSkx))
                return CpuLevel::AVX512SKX;
            if (all(w.leaf7Ebx, kLeaf7EbxKnl))
                return CpuLevel::AVX512KNL;
        }
        if (all(w.leaf1Ecx, kLeaf1EcxOsxsaveAvx) && all(w.xcr0, kXcr0YmmState)) {
            return all(w.leaf7Ebx, kLeaf7EbxAvx2) && all(w.leaf1Ecx, kLeaf1EcxF16cRdrand)
                       ? CpuLevel::AVX2
                       : CpuLevel::AVX;
        }
    }
    if (all(w.leaf1Ecx, kLeaf1EcxSse41))
        return CpuLevel::SSE4;
    if (all(w.leaf1Edx, kLeaf1EdxSse2))
        return CpuLevel::SSE2;
    return std::nullopt;
}

CpuIdWords readCpuIdWords() {
    CpuIdWords words;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaves above the highest supported one are not read. Their fields keep the default values of
    // CpuIdWords.
    const unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    if (maxLeaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        words.leaf1Ecx = ecx;
        words.leaf1Edx = edx;
    }
    if (maxLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        words.leaf7Ebx = ebx;
    }
    // XGETBV is only valid once the OS has enabled XSAVE, which is what the OSXSAVE bit reports,
    // so without that bit xcr0 keeps its default.
    if (all(words.leaf1Ecx, kLeaf1EcxOsxsave)) {
        std::uint32_t lo = 0, hi = 0;
        // XGETBV spelled out: the intrinsic would need the XSAVE instruction set enabled.
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        words.xcr0 = (std::uint64_t{hi} << 32) | lo;
    }
    return words;
}

CpuLevel probeCpuLevel() {
    const CpuIdWords* injected = injectedWords.load(std::memory_order_acquire);
    const std::optional<CpuLevel> level =
        cpuLevelFromWords(injected ? *injected : readCpuIdWords());
    // No level means no kernel build can run, so the process aborts instead of returning a value.
    if (!level)
        std::abort();
    return *level;
}

void ensureCpuLevel() {
    // Two threads may both see -1 and both probe. Each stores the level found from the same words,
    // so the race only repeats work.
    if (cachedLevel.load(std::memory_order_relaxed) == -1) {
        cachedLevel.store(static_cast<int>(probeCpuLevel()), std::memory_order_relaxed);
    }
}

CpuLevel cachedCpuLevel() {
    // This needs ensureCpuLevel first; before that it would cast the -1 sentinel to a CpuLevel.
    return static_cast<CpuLevel>(cachedLevel.load(std::memory_order_relaxed));
}

namespace testing {

void setCpuIdWordsForTesting(const CpuIdWords* words) {
    // Words set here are used by the next probe, which happens only after resetCpuLevelForTesting
    // clears the cache.
    injectedWords.store(words, std::memory_order_release);
}

void resetCpuLevelForTesting() {
    // Storing -1 makes the next ensureCpuLevel probe again, from injected words if any are set.
    cachedLevel.store(-1, std::memory_order_relaxed);
}

}  // namespace testing
}  // namespace mu
