// Vector primitives of the SSE4 build: 4 lanes. Partial blocks go through a copy on the stack,
// so no load ever touches memory past the array's last element.

constexpr int W = 4;
using VF = __m128;
using VI = __m128i;

inline VF vload(const float* p) {
    return _mm_loadu_ps(p);
}
inline void vstore(float* p, VF v) {
    _mm_storeu_ps(p, v);
}
inline VI vload(const std::int32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void vstore(std::int32_t* p, VI v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// Registers one vector of the element type occupies.
constexpr int registersPerVector(const float*) {
    return 1;
}
constexpr int registersPerVector(const std::int32_t*) {
    return 1;
}
inline VF vset1(float s) {
    return _mm_set1_ps(s);
}
inline VF vadd(VF a, VF b) {
    return _mm_add_ps(a, b);
}
inline VF vsub(VF a, VF b) {
    return _mm_sub_ps(a, b);
}
inline VF vmul(VF a, VF b) {
    return _mm_mul_ps(a, b);
}
inline VF vmin(VF m, VF v) {
    return _mm_min_ps(m, v);
}
inline VF vmax(VF m, VF v) {
    return _mm_max_ps(m, v);
}
inline VI vmin(VI m, VI v) {
    return _mm_min_epi32(m, v);
}
inline VI vmax(VI m, VI v) {
    return _mm_max_epi32(m, v);
}
inline VF vsqrt(VF a) {
    return _mm_sqrt_ps(a);
}
inline VF vrcp(VF a) {
    return _mm_rcp_ps(a);
}
inline VF vxor(VF a, VF b) {
    return _mm_xor_ps(a, b);
}
inline VF vabs(VF a) {
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), a);
}
// p + a * b and p - a * b, rounded after the product and after the sum.
inline VF vmuladd(VF p, VF a, VF b) {
    return _mm_add_ps(p, _mm_mul_ps(a, b));
}
inline VF vnmuladd(VF p, VF a, VF b) {
    return _mm_sub_ps(p, _mm_mul_ps(a, b));
}
// True when some lane has eps <= d (ordered: NaN lanes never count).
inline bool vanyLessEqual(VF eps, VF d) {
    return _mm_movemask_ps(_mm_cmple_ps(eps, d)) != 0;
}

template <int imm>
inline VF vshuffle(VF a, VF b) {
    return _mm_shuffle_ps(a, b, imm);
}
// Lanes of b where bit i of the 4-bit mask is set, per 128-bit lane.
template <int mask>
inline VF vblend(VF a, VF b) {
    return _mm_blend_ps(a, b, mask);
}

// The first n (< W) lanes; the others are zero.
inline VF vloadPartial(const float* p, int n) {
    alignas(16) float lanes[W] = {};
    for (int i = 0; i < n; ++i)
        lanes[i] = p[i];
    return _mm_load_ps(lanes);
}
inline void vstorePartial(float* p, VF v, int n) {
    alignas(16) float lanes[W];
    _mm_store_ps(lanes, v);
    for (int i = 0; i < n; ++i)
        p[i] = lanes[i];
}

// W float3 records as three vectors, each 128-bit lane holding four consecutive floats.
inline void loadChunks3(const float* p, VF& m0, VF& m1, VF& m2) {
    m0 = _mm_loadu_ps(p);
    m1 = _mm_loadu_ps(p + 4);
    m2 = _mm_loadu_ps(p + 8);
}
inline void storeChunks3(float* p, VF m0, VF m1, VF m2) {
    _mm_storeu_ps(p, m0);
    _mm_storeu_ps(p + 4, m1);
    _mm_storeu_ps(p + 8, m2);
}

#include "InLaneRecords3.inl"

// Sums of zero-extended 32-bit words in 64-bit lanes.
struct WordSum {
    __m128i lanes = _mm_setzero_si128();
};
// Even words zero-extended by a mask, odd words by a 64-bit shift: no shuffles needed.
inline void addWords(WordSum& s, __m128i v) {
    s.lanes = _mm_add_epi64(s.lanes, _mm_and_si128(v, _mm_set1_epi64x(0xFFFFFFFF)));
    s.lanes = _mm_add_epi64(s.lanes, _mm_srli_epi64(v, 32));
}
inline void addWords(WordSum& s, const std::uint32_t* p) {
    addWords(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline void addWordsPartial(WordSum& s, const std::uint32_t* p, int n) {
    alignas(16) std::uint32_t lanes[W] = {};
    for (int i = 0; i < n; ++i)
        lanes[i] = p[i];
    addWords(s, _mm_load_si128(reinterpret_cast<const __m128i*>(lanes)));
}
inline std::uint64_t totalWords(const WordSum& s) {
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(s.lanes)) +
           static_cast<std::uint64_t>(_mm_extract_epi64(s.lanes, 1));
}
