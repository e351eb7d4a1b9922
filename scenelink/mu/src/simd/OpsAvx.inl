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

// ---- Lane masks, estimates and selections of the vertex kernels ----

using VM = __m256;  // all-ones or all-zero lanes

inline VF vzero() {
    return _mm256_setzero_ps();
}
inline VF vneg(VF a) {
    return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f));
}
inline VF vrsqrt(VF a) {
    return _mm256_rsqrt_ps(a);
}
// Ordered comparisons: false in NaN lanes.
inline VM vgreater(VF a, VF b) {
    return _mm256_cmp_ps(a, b, _CMP_GT_OQ);
}
inline VM vless(VF a, VF b) {
    return _mm256_cmp_ps(a, b, _CMP_LT_OQ);
}
inline VM vlessEqual(VF a, VF b) {
    return _mm256_cmp_ps(a, b, _CMP_LE_OQ);
}
inline VM visNaN(VF a) {
    return _mm256_cmp_ps(a, a, _CMP_UNORD_Q);
}
inline VM vand(VM a, VM b) {
    return _mm256_and_ps(a, b);
}
// b and not a
inline VM vandNot(VM a, VM b) {
    return _mm256_andnot_ps(a, b);
}
inline bool vall(VM m) {
    return _mm256_movemask_ps(m) == 0xFF;
}
// By bit operations: the compiler turns a variable blend of a comparison into a per-lane
// select, which first-generation AVX cannot do in 256 bits and so splits lane by lane.
inline VF vselect(VM m, VF ifSet, VF ifClear) {
    return _mm256_or_ps(_mm256_and_ps(m, ifSet), _mm256_andnot_ps(m, ifClear));
}

#include "Lanes128.inl"
#include "Transpose4.inl"

inline VF joinHalves(__m128 lo, __m128 hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}
inline __m128 lowHalf(VF v) {
    return _mm256_castps256_ps128(v);
}
inline __m128 highHalf(VF v) {
    return _mm256_extractf128_ps(v, 1);
}

// Corner c of lane i is the record at base + N * tri[3i + c]; out[c][k] holds component k.
// Lanes i and i + 4 share a 128-bit row of the transpose.
inline void gatherCorners3(const float* base, const std::int32_t* tri, VF out[3][3]) {
    for (int c = 0; c < 3; ++c) {
        VF r[4];
        for (int i = 0; i < 4; ++i) {
            r[i] = joinHalves(loadRecord3(base + 3 * static_cast<std::size_t>(tri[3 * i + c])),
                              loadRecord3(base + 3 * static_cast<std::size_t>(tri[3 * i + 12 + c])));
        }
        transpose4(r[0], r[1], r[2], r[3]);
        out[c][0] = r[0];
        out[c][1] = r[1];
        out[c][2] = r[2];
    }
}
inline void gatherCorners2(const float* base, const std::int32_t* tri, VF out[3][2]) {
    for (int c = 0; c < 3; ++c) {
        VF r[4];
        for (int i = 0; i < 4; ++i) {
            r[i] = joinHalves(loadRecord2(base + 2 * static_cast<std::size_t>(tri[3 * i + c])),
                              loadRecord2(base + 2 * static_cast<std::size_t>(tri[3 * i + 12 + c])));
        }
        transpose4(r[0], r[1], r[2], r[3]);
        out[c][0] = r[0];
        out[c][1] = r[1];
    }
}

// Records 0 to 7 of a lane-wise 4x4 transpose (records i and i + 4 share row i), in order.
inline void storeLaneRecords4(float* p, VF r0, VF r1, VF r2, VF r3) {
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(r0, r1, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(r2, r3, 0x20));
    _mm256_storeu_ps(p + 16, _mm256_permute2f128_ps(r0, r1, 0x31));
    _mm256_storeu_ps(p + 24, _mm256_permute2f128_ps(r2, r3, 0x31));
}

// ---- Format conversions: W elements in 32-bit lanes, integer work in 128-bit halves ----

template <class T>
inline VI vwiden(const T* p) {
    return {widen4(p), widen4(p + 4)};
}
template <class T>
inline void vnarrow(T* p, VI v) {
    narrow4(p, v.lo);
    narrow4(p + 4, v.hi);
}
// Four vectors (4 W elements) at once.
template <class T>
inline void vnarrow4(T* p, VI a, VI b, VI c, VI d) {
    narrow16(p, a.lo, a.hi, b.lo, b.hi);
    narrow16(p + 16, c.lo, c.hi, d.lo, d.hi);
}
inline VI vloadSnorm24(const std::uint8_t* p) {
    return {snorm24Widen4(p), snorm24Widen4(p + 12)};
}
inline void vstoreSnorm24(std::uint8_t* p, VI v) {
    snorm24Narrow4(p, v.lo);
    snorm24Narrow4(p + 12, v.hi);
}
inline VF vtoFloat(VI v) {
    return joinHalves(_mm_cvtepi32_ps(v.lo), _mm_cvtepi32_ps(v.hi));
}
inline VI vtruncate(VF v) {
    const __m256i t = _mm256_cvttps_epi32(v);
    return {_mm256_castsi256_si128(t), _mm256_extractf128_si256(t, 1)};
}
inline VI vsnorm32Of(VF v) {
    const __m256d k = _mm256_set1_pd(2147483647.0);
    return {_mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(lowHalf(v)), k)),
            _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(highHalf(v)), k))};
}
inline VF vfloatOfSnorm32(VI v) {
    const __m256d f = _mm256_set1_pd(kSnorm32Factor);
    return joinHalves(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(v.lo), f)),
                      _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(v.hi), f)));
}
// The half conversions do in eight float lanes what their formulas allow: masks, selections,
// and the exponent moves that are exact float products or bit unions; only the shifts and packs
// stay in 128-bit integer halves.
inline VF splatBits(std::uint32_t bits) {
    return _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(bits)));
}

// floatOfHalves4 on eight halves. A normal half's masked bits m, read as a float, are the value
// scaled by 2^-112, so m x 2^112 is exact and has the bits m + 0x38000000; a denormal's m has
// no exponent bits, so m OR 0x38800000 is m + 0x38800000.
inline VF vloadHalves(const std::uint16_t* p) {
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i wideLo = _mm_unpacklo_epi16(_mm_setzero_si128(), h);  // h << 16
    const __m128i wideHi = _mm_unpackhi_epi16(_mm_setzero_si128(), h);
    const VF t = joinHalves(_mm_castsi128_ps(_mm_srli_epi32(wideLo, 3)),
                            _mm_castsi128_ps(_mm_srli_epi32(wideHi, 3)));  // h << 13
    const VF sign = _mm256_and_ps(joinHalves(_mm_castsi128_ps(wideLo), _mm_castsi128_ps(wideHi)),
                                  splatBits(0x80000000u));
    const VF m = _mm256_and_ps(t, splatBits(0x0FFFE000u));
    const VF e = _mm256_and_ps(t, splatBits(0x0F800000u));
    const VF zeroExponent = _mm256_cmp_ps(e, _mm256_setzero_ps(), _CMP_EQ_OQ);
    // The product only of lanes with exponent bits: a float denormal would slow it down.
    const VF normal = _mm256_mul_ps(_mm256_andnot_ps(zeroExponent, m), splatBits(0x77800000u));
    const VF denormal =
        _mm256_add_ps(_mm256_or_ps(m, splatBits(0x38800000u)), splatBits(0xB8800000u));
    VF bits = vselect(zeroExponent, denormal, normal);
    bits = vselect(_mm256_cmp_ps(e, splatBits(0x0F800000u), _CMP_EQ_OQ),
                     _mm256_or_ps(t, splatBits(0x70000000u)), bits);
    return _mm256_or_ps(bits, sign);
}

// halfBits4 on eight floats: infinity and NaN take their magnitudes before the rounding add and
// shift (0x7C00 and 0x7E00 shifted up by 13, which the add leaves as they are), so one add and
// shift serve all lanes; the sign follows in 16-bit lanes.
inline void vstoreHalves(std::uint16_t* p, VF f) {
    VF v = _mm256_mul_ps(_mm256_and_ps(f, splatBits(kHalfMantissaMask)),
                         splatBits(kHalfExponentShift));
    v = _mm256_min_ps(v, splatBits(kHalfClamp));
    const VF a = _mm256_and_ps(f, splatBits(0x7FFFFFFFu));
    const VF special = vselect(_mm256_cmp_ps(f, f, _CMP_UNORD_Q), splatBits(0x0FC00000u),
                                 splatBits(0x0F800000u));
    // Infinity or NaN: not below infinity.
    v = vselect(_mm256_cmp_ps(a, splatBits(0x7F800000u), _CMP_NLT_UQ), special, v);
    const __m128i bias = _mm_set1_epi32(0x1000);
    const __m128i magnitude =
        _mm_packus_epi32(_mm_srli_epi32(_mm_add_epi32(_mm_castps_si128(lowHalf(v)), bias), 13),
                         _mm_srli_epi32(_mm_add_epi32(_mm_castps_si128(highHalf(v)), bias), 13));
    const __m128i sign = _mm_and_si128(
        _mm_packs_epi32(_mm_srai_epi32(_mm_castps_si128(lowHalf(f)), 16),
                        _mm_srai_epi32(_mm_castps_si128(highHalf(f)), 16)),
        _mm_set1_epi16(static_cast<short>(0x8000)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(magnitude, sign));
}
