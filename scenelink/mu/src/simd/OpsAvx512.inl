// Vector primitives of the AVX-512 build: 16 lanes, opmask-masked partial blocks, fused
// multiply-adds and the 14-bit reciprocal estimate.

constexpr int W = 16;
using VF = __m512;
using VI = __m512i;

inline __mmask16 laneMask(int n) { return static_cast<__mmask16>((1u << n) - 1u); }

inline VF vload(const float* p) { return _mm512_loadu_ps(p); }
inline void vstore(float* p, VF v) { _mm512_storeu_ps(p, v); }
inline VI vload(const std::int32_t* p) { return _mm512_loadu_si512(p); }
inline void vstore(std::int32_t* p, VI v) { _mm512_storeu_si512(p, v); }
inline VF vset1(float s) { return _mm512_set1_ps(s); }
inline VF vadd(VF a, VF b) { return _mm512_add_ps(a, b); }
inline VF vsub(VF a, VF b) { return _mm512_sub_ps(a, b); }
inline VF vmul(VF a, VF b) { return _mm512_mul_ps(a, b); }
inline VF vmin(VF m, VF v) { return _mm512_min_ps(m, v); }
inline VF vmax(VF m, VF v) { return _mm512_max_ps(m, v); }
inline VI vmin(VI m, VI v) { return _mm512_min_epi32(m, v); }
inline VI vmax(VI m, VI v) { return _mm512_max_epi32(m, v); }
inline VF vsqrt(VF a) { return _mm512_sqrt_ps(a); }
inline VF vrcp(VF a) { return _mm512_rcp14_ps(a); }
inline VF vxor(VF a, VF b) { return _mm512_xor_ps(a, b); }
inline VF vabs(VF a) { return _mm512_abs_ps(a); }
// p + a * b and p - a * b with a single rounding.
inline VF vmuladd(VF p, VF a, VF b) { return _mm512_fmadd_ps(a, b, p); }
inline VF vnmuladd(VF p, VF a, VF b) { return _mm512_fnmadd_ps(a, b, p); }
// True when some lane has eps <= d (ordered: NaN lanes never count).
inline bool vanyLessEqual(VF eps, VF d) { return _mm512_cmp_ps_mask(eps, d, _CMP_LE_OQ) != 0; }

template <int imm>
inline VF vshuffle(VF a, VF b) {
    return _mm512_shuffle_ps(a, b, imm);
}
inline VF vunpacklo(VF a, VF b) { return _mm512_unpacklo_ps(a, b); }
inline VF vunpackhi(VF a, VF b) { return _mm512_unpackhi_ps(a, b); }

// The first n (< W) lanes; the others are zero. Masked-off lanes are never read.
inline VF vloadPartial(const float* p, int n) { return _mm512_maskz_loadu_ps(laneMask(n), p); }
inline void vstorePartial(float* p, VF v, int n) { _mm512_mask_storeu_ps(p, laneMask(n), v); }

// W float3 records as three vectors whose 128-bit lanes k hold floats 12k + 0-3, 12k + 4-7 and
// 12k + 8-11, so that each lane carries four whole records.
inline VF gather4(const float* p) {
    VF v = _mm512_castps128_ps512(_mm_loadu_ps(p));
    v = _mm512_insertf32x4(v, _mm_loadu_ps(p + 12), 1);
    v = _mm512_insertf32x4(v, _mm_loadu_ps(p + 24), 2);
    return _mm512_insertf32x4(v, _mm_loadu_ps(p + 36), 3);
}
inline void scatter4(float* p, VF v) {
    _mm_storeu_ps(p, _mm512_castps512_ps128(v));
    _mm_storeu_ps(p + 12, _mm512_extractf32x4_ps(v, 1));
    _mm_storeu_ps(p + 24, _mm512_extractf32x4_ps(v, 2));
    _mm_storeu_ps(p + 36, _mm512_extractf32x4_ps(v, 3));
}
inline void loadChunks3(const float* p, VF& m0, VF& m1, VF& m2) {
    m0 = gather4(p);
    m1 = gather4(p + 4);
    m2 = gather4(p + 8);
}
inline void storeChunks3(float* p, VF m0, VF m1, VF m2) {
    scatter4(p, m0);
    scatter4(p + 4, m1);
    scatter4(p + 8, m2);
}

// Sums of zero-extended 32-bit words in 64-bit lanes.
struct WordSum {
    __m512i lanes = _mm512_setzero_si512();
};
inline void addWords(WordSum& s, __m512i v) {
    s.lanes = _mm512_add_epi64(s.lanes, _mm512_cvtepu32_epi64(_mm512_castsi512_si256(v)));
    s.lanes = _mm512_add_epi64(s.lanes, _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(v, 1)));
}
inline void addWords(WordSum& s, const std::uint32_t* p) { addWords(s, _mm512_loadu_si512(p)); }
inline void addWordsPartial(WordSum& s, const std::uint32_t* p, int n) {
    addWords(s, _mm512_maskz_loadu_epi32(laneMask(n), p));
}
inline std::uint64_t totalWords(const WordSum& s) {
    return static_cast<std::uint64_t>(_mm512_reduce_add_epi64(s.lanes));
}
