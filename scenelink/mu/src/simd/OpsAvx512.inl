// Vector primitives of the AVX-512 build: 16 lanes, opmask-masked partial blocks, fused
// multiply-adds and the 14-bit reciprocal estimate.

constexpr int W = 16;
using VF = __m512;
using VI = __m512i;

inline __mmask16 laneMask(int n) {
    return static_cast<__mmask16>((1u << n) - 1u);
}

inline VF vload(const float* p) {
    return _mm512_loadu_ps(p);
}
inline void vstore(float* p, VF v) {
    _mm512_storeu_ps(p, v);
}
inline VI vload(const std::int32_t* p) {
    return _mm512_loadu_si512(p);
}
inline void vstore(std::int32_t* p, VI v) {
    _mm512_storeu_si512(p, v);
}
// Registers one vector of the element type occupies.
constexpr int registersPerVector(const float*) {
    return 1;
}
constexpr int registersPerVector(const std::int32_t*) {
    return 1;
}
inline VF vset1(float s) {
    return _mm512_set1_ps(s);
}
inline VF vadd(VF a, VF b) {
    return _mm512_add_ps(a, b);
}
inline VF vsub(VF a, VF b) {
    return _mm512_sub_ps(a, b);
}
inline VF vmul(VF a, VF b) {
    return _mm512_mul_ps(a, b);
}
inline VF vmin(VF m, VF v) {
    return _mm512_min_ps(m, v);
}
inline VF vmax(VF m, VF v) {
    return _mm512_max_ps(m, v);
}
inline VI vmin(VI m, VI v) {
    return _mm512_min_epi32(m, v);
}
inline VI vmax(VI m, VI v) {
    return _mm512_max_epi32(m, v);
}
inline VF vsqrt(VF a) {
    return _mm512_sqrt_ps(a);
}
inline VF vrcp(VF a) {
    return _mm512_rcp14_ps(a);
}
inline VF vxor(VF a, VF b) {
    return _mm512_xor_ps(a, b);
}
inline VF vabs(VF a) {
    return _mm512_abs_ps(a);
}
// p + a * b and p - a * b with a single rounding.
inline VF vmuladd(VF p, VF a, VF b) {
    return _mm512_fmadd_ps(a, b, p);
}
inline VF vnmuladd(VF p, VF a, VF b) {
    return _mm512_fnmadd_ps(a, b, p);
}
// True when some lane has eps <= d (ordered: NaN lanes never count).
inline bool vanyLessEqual(VF eps, VF d) {
    return _mm512_cmp_ps_mask(eps, d, _CMP_LE_OQ) != 0;
}

template <int imm>
inline VF vshuffle(VF a, VF b) {
    return _mm512_shuffle_ps(a, b, imm);
}
// Lanes of b where bit i of the 4-bit mask is set, per 128-bit lane.
template <int mask>
inline VF vblend(VF a, VF b) {
    return _mm512_mask_blend_ps(static_cast<__mmask16>(mask * 0x1111), a, b);
}

// The first n (< W) lanes; the others are zero. Masked-off lanes are never read.
inline VF vloadPartial(const float* p, int n) {
    return _mm512_maskz_loadu_ps(laneMask(n), p);
}
inline void vstorePartial(float* p, VF v, int n) {
    _mm512_mask_storeu_ps(p, laneMask(n), v);
}

// W float3 records (48 floats in three vectors) to x, y and z vectors and back, each output
// gathered from two inputs by two two-source permutes. Index tables are built at compile time.
struct PermuteIndex {
    std::int32_t lane[16];
};
// Component c of record i is float 3i + c: first from the first two vectors (floats 0-31),
// then the rest from the third (floats 32-47).
constexpr PermuteIndex gatherIndex(int c, bool fromThird) {
    PermuteIndex idx{};
    for (int i = 0; i < 16; ++i) {
        const int f = 3 * i + c;
        idx.lane[i] = fromThird ? (f < 32 ? i : 16 + f - 32) : (f < 32 ? f : 0);
    }
    return idx;
}
// Float j of output vector k is float 16k + j: component (16k + j) % 3 of record (16k + j) / 3;
// first from x and y, then z.
constexpr PermuteIndex scatterIndex(int k, bool fromZ) {
    PermuteIndex idx{};
    for (int j = 0; j < 16; ++j) {
        const int f = 16 * k + j, rec = f / 3, c = f % 3;
        idx.lane[j] = fromZ ? (c == 2 ? 16 + rec : j) : (c == 0 ? rec : c == 1 ? 16 + rec : 0);
    }
    return idx;
}
inline __m512i loadIndex(const PermuteIndex& idx) {
    return _mm512_loadu_si512(idx.lane);
}

inline void loadRecords3(const float* p, VF& x, VF& y, VF& z) {
    static constexpr PermuteIndex kFirst[3] = {gatherIndex(0, false), gatherIndex(1, false),
                                               gatherIndex(2, false)};
    static constexpr PermuteIndex kThird[3] = {gatherIndex(0, true), gatherIndex(1, true),
                                               gatherIndex(2, true)};
    const VF v0 = _mm512_loadu_ps(p), v1 = _mm512_loadu_ps(p + 16), v2 = _mm512_loadu_ps(p + 32);
    VF* out[3] = {&x, &y, &z};
    for (int c = 0; c < 3; ++c) {
        const VF firstTwo = _mm512_permutex2var_ps(v0, loadIndex(kFirst[c]), v1);
        *out[c] = _mm512_permutex2var_ps(firstTwo, loadIndex(kThird[c]), v2);
    }
}
inline void storeRecords3(float* p, VF x, VF y, VF z) {
    static constexpr PermuteIndex kXY[3] = {scatterIndex(0, false), scatterIndex(1, false),
                                            scatterIndex(2, false)};
    static constexpr PermuteIndex kZ[3] = {scatterIndex(0, true), scatterIndex(1, true),
                                           scatterIndex(2, true)};
    for (int k = 0; k < 3; ++k) {
        const VF xy = _mm512_permutex2var_ps(x, loadIndex(kXY[k]), y);
        _mm512_storeu_ps(p + 16 * k, _mm512_permutex2var_ps(xy, loadIndex(kZ[k]), z));
    }
}

// Sums of zero-extended 32-bit words in 64-bit lanes.
struct WordSum {
    __m512i lanes = _mm512_setzero_si512();
};
// Even words zero-extended by a mask, odd words by a 64-bit shift: no shuffles needed.
inline void addWords(WordSum& s, __m512i v) {
    s.lanes = _mm512_add_epi64(s.lanes, _mm512_and_si512(v, _mm512_set1_epi64(0xFFFFFFFF)));
    s.lanes = _mm512_add_epi64(s.lanes, _mm512_srli_epi64(v, 32));
}
inline void addWords(WordSum& s, const std::uint32_t* p) {
    addWords(s, _mm512_loadu_si512(p));
}
inline void addWordsPartial(WordSum& s, const std::uint32_t* p, int n) {
    addWords(s, _mm512_maskz_loadu_epi32(laneMask(n), p));
}
inline std::uint64_t totalWords(const WordSum& s) {
    return static_cast<std::uint64_t>(_mm512_reduce_add_epi64(s.lanes));
}

// ---- Lane masks, estimates and selections of the vertex kernels ----

using VM = __mmask16;

inline VF vzero() {
    return _mm512_setzero_ps();
}
inline VF vneg(VF a) {
    return _mm512_xor_ps(a, _mm512_set1_ps(-0.0f));
}
inline VF vrsqrt(VF a) {
    return _mm512_rsqrt14_ps(a);
}
// Ordered comparisons: false in NaN lanes.
inline VM vgreater(VF a, VF b) {
    return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ);
}
inline VM vless(VF a, VF b) {
    return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ);
}
inline VM vlessEqual(VF a, VF b) {
    return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ);
}
inline VM visNaN(VF a) {
    return _mm512_cmp_ps_mask(a, a, _CMP_UNORD_Q);
}
inline VM vand(VM a, VM b) {
    return static_cast<VM>(a & b);
}
// b and not a
inline VM vandNot(VM a, VM b) {
    return static_cast<VM>(~a & b);
}
inline bool vall(VM m) {
    return m == 0xFFFF;
}
inline VF vselect(VM m, VF ifSet, VF ifClear) {
    return _mm512_mask_blend_ps(m, ifClear, ifSet);
}

#include "Records128.inl"
#include "Transpose4.inl"

// Corner c of lane i is the record at base + N * tri[3i + c]; out[c][k] holds component k.
// Records are loaded one at a time and transposed, as in the narrower builds: gather
// instructions are slower than that on some processors. Lanes i, i + 4, i + 8 and i + 12 share
// a row of the transpose.
template <int N>
inline void gatherCorners(const float* base, const std::int32_t* tri, VF out[3][N]) {
    for (int c = 0; c < 3; ++c) {
        VF r[4];
        for (int i = 0; i < 4; ++i) {
            __m128 lane[4];
            for (int j = 0; j < 4; ++j) {
                const float* p = base + N * static_cast<std::size_t>(tri[3 * (i + 4 * j) + c]);
                lane[j] = N == 3 ? loadRecord3(p) : loadRecord2(p);
            }
            const __m256 lo = _mm256_insertf128_ps(_mm256_castps128_ps256(lane[0]), lane[1], 1);
            const __m256 hi = _mm256_insertf128_ps(_mm256_castps128_ps256(lane[2]), lane[3], 1);
            r[i] = _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
        }
        transpose4(r[0], r[1], r[2], r[3]);
        for (int k = 0; k < N; ++k)
            out[c][k] = r[k];
    }
}
inline void gatherCorners3(const float* base, const std::int32_t* tri, VF out[3][3]) {
    gatherCorners<3>(base, tri, out);
}
inline void gatherCorners2(const float* base, const std::int32_t* tri, VF out[3][2]) {
    gatherCorners<2>(base, tri, out);
}

// Records 0 to 15 of a lane-wise 4x4 transpose (128-bit lane j of row k is record 4j + k).
inline void storeLaneRecords4(float* p, VF r0, VF r1, VF r2, VF r3) {
    const VF a = _mm512_shuffle_f32x4(r0, r1, _MM_SHUFFLE(1, 0, 1, 0));
    const VF b = _mm512_shuffle_f32x4(r2, r3, _MM_SHUFFLE(1, 0, 1, 0));
    const VF c = _mm512_shuffle_f32x4(r0, r1, _MM_SHUFFLE(3, 2, 3, 2));
    const VF d = _mm512_shuffle_f32x4(r2, r3, _MM_SHUFFLE(3, 2, 3, 2));
    _mm512_storeu_ps(p, _mm512_shuffle_f32x4(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm512_storeu_ps(p + 16, _mm512_shuffle_f32x4(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm512_storeu_ps(p + 32, _mm512_shuffle_f32x4(c, d, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm512_storeu_ps(p + 48, _mm512_shuffle_f32x4(c, d, _MM_SHUFFLE(3, 1, 3, 1)));
}

// ---- Format conversions: W elements in 32-bit lanes ----

inline VI vwiden(const std::int8_t* p) {
    return _mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline VI vwiden(const std::uint8_t* p) {
    return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline VI vwiden(const std::int16_t* p) {
    return _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
inline VI vwiden(const std::uint16_t* p) {
    return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
// Values within the element type's range: truncating moves keep them as they are.
inline void vnarrow(std::int8_t* p, VI v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_cvtepi32_epi8(v));
}
inline void vnarrow(std::uint8_t* p, VI v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_cvtepi32_epi8(v));
}
inline void vnarrow(std::int16_t* p, VI v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtepi32_epi16(v));
}
inline void vnarrow(std::uint16_t* p, VI v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtepi32_epi16(v));
}

// Four vectors (4 W elements) at once by packs, which work within 128-bit lanes, and one
// permute that puts the lanes' pieces back in element order: fewer shuffles than four truncating
// moves, and wide stores.
inline __m512i packedInOrder8(__m512i packed) {
    // Dword j of lane l holds elements 4l to 4l + 3 of vector j.
    return _mm512_permutexvar_epi32(
        _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), packed);
}
inline __m512i packedInOrder16(__m512i packed) {
    // Qwords 2l and 2l + 1 of lane l hold elements 4l to 4l + 3 of the first and second vector.
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), packed);
}
inline void vnarrow4(std::int8_t* p, VI a, VI b, VI c, VI d) {
    const __m512i bytes = _mm512_packs_epi16(_mm512_packs_epi32(a, b), _mm512_packs_epi32(c, d));
    _mm512_storeu_si512(p, packedInOrder8(bytes));
}
inline void vnarrow4(std::uint8_t* p, VI a, VI b, VI c, VI d) {
    const __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(a, b), _mm512_packs_epi32(c, d));
    _mm512_storeu_si512(p, packedInOrder8(bytes));
}
inline void vnarrow4(std::int16_t* p, VI a, VI b, VI c, VI d) {
    _mm512_storeu_si512(p, packedInOrder16(_mm512_packs_epi32(a, b)));
    _mm512_storeu_si512(p + 32, packedInOrder16(_mm512_packs_epi32(c, d)));
}
inline void vnarrow4(std::uint16_t* p, VI a, VI b, VI c, VI d) {
    _mm512_storeu_si512(p, packedInOrder16(_mm512_packus_epi32(a, b)));
    _mm512_storeu_si512(p + 32, packedInOrder16(_mm512_packus_epi32(c, d)));
}

// 16 groups of 3 bytes are 12 dwords: each 128-bit lane takes three of them, then bytes move
// within the lane as in the 4-lane builds. The 48 bytes move by a 32- and a 16-byte access:
// byte-masked loads and stores of them run far slower than plain ones on some processors.
inline VI vloadSnorm24(const std::uint8_t* p) {
    const __m512i packed = _mm512_inserti32x4(
        _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), 2);
    const __m512i spread = _mm512_permutexvar_epi32(
        _mm512_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0), packed);
    const __m128i lane = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    return _mm512_shuffle_epi8(spread, _mm512_broadcast_i32x4(lane));
}
inline void vstoreSnorm24(std::uint8_t* p, VI v) {
    const __m128i lane = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    const __m512i inLane = _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(lane));
    const __m512i packed = _mm512_permutexvar_epi32(
        _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0, 0, 0, 0), inLane);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_castsi512_si256(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm512_extracti32x4_epi32(packed, 2));
}
inline VF vtoFloat(VI v) {
    return _mm512_cvtepi32_ps(v);
}
inline VI vtruncate(VF v) {
    return _mm512_cvttps_epi32(v);
}
inline VI vsnorm32Of(VF v) {
    const __m512d k = _mm512_set1_pd(2147483647.0);
    const __m256i lo =
        _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(v)), k));
    const __m256i hi =
        _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_extractf32x8_ps(v, 1)), k));
    return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}
inline VF vfloatOfSnorm32(VI v) {
    const __m512d f = _mm512_set1_pd(kSnorm32Factor);
    const __m256 lo =
        _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(v)), f));
    const __m256 hi =
        _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(v, 1)), f));
    return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
}
// The processor's conversions, rounding to nearest even.
inline VF vloadHalves(const std::uint16_t* p) {
    return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
inline void vstoreHalves(std::uint16_t* p, VF v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                        _mm512_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}
