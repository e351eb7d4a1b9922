// Vector primitives of the AVX build: 8 lanes of first-generation AVX only (no AVX2, FMA or
// F16C), integer work in 128-bit halves, partial blocks through AVX masked loads and stores.

constexpr int W = 8;
using VF = __m256;
struct VI {
    __m128i lo, hi;
};

// Lane i of the mask taken at kLaneMask + 8 - n is on when i < n.
alignas(32) const std::int32_t kLaneMask[16] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                0,  0,  0,  0,  0,  0,  0,  0};
inline __m256i laneMask(int n) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneMask + 8 - n));
}

inline VF vload(const float* p) {
    return _mm256_loadu_ps(p);
}
inline void vstore(float* p, VF v) {
    _mm256_storeu_ps(p, v);
}
inline VI vload(const std::int32_t* p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4))};
}
inline void vstore(std::int32_t* p, VI v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v.lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), v.hi);
}
// Registers one vector of the element type occupies.
constexpr int registersPerVector(const float*) {
    return 1;
}
constexpr int registersPerVector(const std::int32_t*) {
    return 2;
}
inline VF vset1(float s) {
    return _mm256_set1_ps(s);
}
inline VF vadd(VF a, VF b) {
    return _mm256_add_ps(a, b);
}
inline VF vsub(VF a, VF b) {
    return _mm256_sub_ps(a, b);
}
inline VF vmul(VF a, VF b) {
    return _mm256_mul_ps(a, b);
}
inline VF vmin(VF m, VF v) {
    return _mm256_min_ps(m, v);
}
inline VF vmax(VF m, VF v) {
    return _mm256_max_ps(m, v);
}
inline VI vmin(VI m, VI v) {
    return {_mm_min_epi32(m.lo, v.lo), _mm_min_epi32(m.hi, v.hi)};
}
inline VI vmax(VI m, VI v) {
    return {_mm_max_epi32(m.lo, v.lo), _mm_max_epi32(m.hi, v.hi)};
}
inline VF vsqrt(VF a) {
    return _mm256_sqrt_ps(a);
}
inline VF vrcp(VF a) {
    return _mm256_rcp_ps(a);
}
inline VF vxor(VF a, VF b) {
    return _mm256_xor_ps(a, b);
}
inline VF vabs(VF a) {
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a);
}
// p + a * b and p - a * b, rounded after the product and after the sum.
inline VF vmuladd(VF p, VF a, VF b) {
    return _mm256_add_ps(p, _mm256_mul_ps(a, b));
}
inline VF vnmuladd(VF p, VF a, VF b) {
    return _mm256_sub_ps(p, _mm256_mul_ps(a, b));
}
// True when some lane has eps <= d (ordered: NaN lanes never count).
inline bool vanyLessEqual(VF eps, VF d) {
    return _mm256_movemask_ps(_mm256_cmp_ps(eps, d, _CMP_LE_OQ)) != 0;
}

template <int imm>
inline VF vshuffle(VF a, VF b) {
    return _mm256_shuffle_ps(a, b, imm);
}
// Lanes of b where bit i of the 4-bit mask is set, per 128-bit lane.
template <int mask>
inline VF vblend(VF a, VF b) {
    return _mm256_blend_ps(a, b, mask | (mask << 4));
}

// The first n (< W) lanes; the others are zero. Masked-off lanes are never read.
inline VF vloadPartial(const float* p, int n) {
    return _mm256_maskload_ps(p, laneMask(n));
}
inline void vstorePartial(float* p, VF v, int n) {
    _mm256_maskstore_ps(p, laneMask(n), v);
}

// W float3 records as three vectors whose 128-bit lanes hold floats 0-3 | 12-15, 4-7 | 16-19
// and 8-11 | 20-23, so that each lane carries four whole records.
inline VF join(const float* lo, const float* hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}
inline void split(float* lo, float* hi, VF v) {
    _mm_storeu_ps(lo, _mm256_castps256_ps128(v));
    _mm_storeu_ps(hi, _mm256_extractf128_ps(v, 1));
}
inline void loadChunks3(const float* p, VF& m0, VF& m1, VF& m2) {
    m0 = join(p, p + 12);
    m1 = join(p + 4, p + 16);
    m2 = join(p + 8, p + 20);
}
inline void storeChunks3(float* p, VF m0, VF m1, VF m2) {
    split(p, p + 12, m0);
    split(p + 4, p + 16, m1);
    split(p + 8, p + 20, m2);
}

#include "InLaneRecords3.inl"

// Sums of zero-extended 32-bit words in 64-bit lanes, in two 128-bit halves.
struct WordSum {
    __m128i lo = _mm_setzero_si128();
    __m128i hi = _mm_setzero_si128();
};
// Even words zero-extended by a mask, odd words by a 64-bit shift: no shuffles needed.
inline void addHalf(__m128i& acc, __m128i v) {
    acc = _mm_add_epi64(acc, _mm_and_si128(v, _mm_set1_epi64x(0xFFFFFFFF)));
    acc = _mm_add_epi64(acc, _mm_srli_epi64(v, 32));
}
inline void addWords(WordSum& s, __m256i v) {
    addHalf(s.lo, _mm256_castsi256_si128(v));
    addHalf(s.hi, _mm256_extractf128_si256(v, 1));
}
inline void addWords(WordSum& s, const std::uint32_t* p) {
    addHalf(s.lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    addHalf(s.hi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)));
}
inline void addWordsPartial(WordSum& s, const std::uint32_t* p, int n) {
    const VF lanes = _mm256_maskload_ps(reinterpret_cast<const float*>(p), laneMask(n));
    addWords(s, _mm256_castps_si256(lanes));
}
inline std::uint64_t totalWords(const WordSum& s) {
    const __m128i both = _mm_add_epi64(s.lo, s.hi);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(both)) +
           static_cast<std::uint64_t>(_mm_extract_epi64(both, 1));
}
