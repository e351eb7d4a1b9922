// Plain F16C loops: eight elements per instruction, one at a time for the rest.
#include "F16cLoops.h"

#include <immintrin.h>

namespace bench {

// __builtin_cpu_init must run before the queries; AVX is required too because the eight-wide loads
// and stores are 256-bit instructions.
bool processorHasF16c() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
}

void floatToHalfF16c(std::uint16_t* dst, const float* src, int count) {
    int i = 0;
    // Eight floats per pass, for example count 20: two passes cover 16 and the tail loop does the
    // last 4, all rounded to nearest.
    for (; i + 8 <= count; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT));
    }
    for (; i < count; ++i)
        dst[i] = _cvtss_sh(src[i], _MM_FROUND_TO_NEAREST_INT);
}

void halfToFloatF16c(float* dst, const std::uint16_t* src, int count) {
    int i = 0;
    // Same split as the encoder: eight halves widen per pass, then the rest one at a time.
    for (; i + 8 <= count; i += 8) {
        _mm256_storeu_ps(
            dst + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i))));
    }
    for (; i < count; ++i)
        dst[i] = _cvtsh_ss(src[i]);
}

}  // namespace bench
