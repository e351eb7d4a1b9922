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
