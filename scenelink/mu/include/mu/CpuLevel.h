// Which instruction-set build of the kernels the running processor can use: a probe of the
// processor's identification words, cached once per process.
#pragma once

#include <cstdint>
#include <optional>

namespace mu {

// Best usable instruction set; values are compared by magnitude.
enum class CpuLevel : int {
    SSE2 = 0,       // SSE4.1 missing: the kernels cannot run
    SSE4 = 1,       // SSE4.1
    AVX = 2,        // AVX with the operating system saving YMM state
    AVX2 = 3,       // AVX plus AVX2, F16C and RDRAND
    AVX512KNL = 4,  // AVX-512 F, CD, ER and PF
    AVX512SKX = 5,  // AVX-512 F, CD, DQ, BW and VL
};

// The identification words the level is decided from. xcr0 (XGETBV 0) is only meaningful, and
// only read, when leaf 1 reports OSXSAVE.
struct CpuIdWords {
    std::uint32_t leaf1Ecx = 0;
    std::uint32_t leaf1Edx = 0;
    std::uint32_t leaf7Ebx = 0;  // 0 when the processor has no leaf 7
    std::uint64_t xcr0 = 0;
};

// The level for these words; empty when not even SSE2 is present.
std::optional<CpuLevel> cpuLevelFromWords(const CpuIdWords& words);

// The running processor's words (leaf 7 only when the maximum leaf reaches it, XGETBV only
// behind OSXSAVE).
CpuIdWords readCpuIdWords();

// The running processor's level; aborts the process when not even SSE2 is present.
CpuLevel probeCpuLevel();

// Probes once and caches the level; concurrent first calls all store the same value.
void ensureCpuLevel();

// The cached level after ensureCpuLevel.
CpuLevel cachedCpuLevel();

namespace testing {
// Makes the probe read these words instead of the processor's (null: the processor again).
void setCpuIdWordsForTesting(const CpuIdWords* words);
// Forgets the cached level so that the next kernel call probes again.
void resetCpuLevelForTesting();
}  // namespace testing

}  // namespace mu
