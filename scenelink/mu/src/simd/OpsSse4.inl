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

// ---- Lane masks, estimates and selections of the vertex kernels ----

using VM = __m128;  // all-ones or all-zero lanes

inline VF vzero() {
    return _mm_setzero_ps();
}
inline VF vneg(VF a) {
    return _mm_xor_ps(a, _mm_set1_ps(-0.0f));
}
inline VF vrsqrt(VF a) {
    return _mm_rsqrt_ps(a);
}
// Ordered comparisons: false in NaN lanes.
inline VM vgreater(VF a, VF b) {
    return _mm_cmpgt_ps(a, b);
}
inline VM vless(VF a, VF b) {
    return _mm_cmplt_ps(a, b);
}
inline VM vlessEqual(VF a, VF b) {
    return _mm_cmple_ps(a, b);
}
inline VM visNaN(VF a) {
    return _mm_cmpunord_ps(a, a);
}
inline VM vand(VM a, VM b) {
    return _mm_and_ps(a, b);
}
// b and not a
inline VM vandNot(VM a, VM b) {
    return _mm_andnot_ps(a, b);
}
inline bool vall(VM m) {
    return _mm_movemask_ps(m) == 0xF;
}
inline VF vselect(VM m, VF ifSet, VF ifClear) {
    return _mm_blendv_ps(ifClear, ifSet, m);
}

#include "Lanes128.inl"
#include "Transpose4.inl"

// Corner c of lane i is the record at base + N * tri[3i + c]; out[c][k] holds component k.
inline void gatherCorners3(const float* base, const std::int32_t* tri, VF out[3][3]) {
    for (int c = 0; c < 3; ++c) {
        VF r0 = loadRecord3(base + 3 * static_cast<std::size_t>(tri[c]));
        VF r1 = loadRecord3(base + 3 * static_cast<std::size_t>(tri[3 + c]));
        VF r2 = loadRecord3(base + 3 * static_cast<std::size_t>(tri[6 + c]));
        VF r3 = loadRecord3(base + 3 * static_cast<std::size_t>(tri[9 + c]));
        transpose4(r0, r1, r2, r3);
        out[c][0] = r0;
        out[c][1] = r1;
        out[c][2] = r2;
    }
}
inline void gatherCorners2(const float* base, const std::int32_t* tri, VF out[3][2]) {
    for (int c = 0; c < 3; ++c) {
        VF r0 = loadRecord2(base + 2 * static_cast<std::size_t>(tri[c]));
        VF r1 = loadRecord2(base + 2 * static_cast<std::size_t>(tri[3 + c]));
        VF r2 = loadRecord2(base + 2 * static_cast<std::size_t>(tri[6 + c]));
        VF r3 = loadRecord2(base + 2 * static_cast<std::size_t>(tri[9 + c]));
        transpose4(r0, r1, r2, r3);
        out[c][0] = r0;
        out[c][1] = r1;
    }
}

// Records 0 to 3 of a 4x4 transpose, in order.
inline void storeLaneRecords4(float* p, VF r0, VF r1, VF r2, VF r3) {
    _mm_storeu_ps(p, r0);
    _mm_storeu_ps(p + 4, r1);
    _mm_storeu_ps(p + 8, r2);
    _mm_storeu_ps(p + 12, r3);
}

// ---- Format conversions: W elements in 32-bit lanes ----

inline VI vwiden(const std::int8_t* p) {
    return widen4(p);
}
inline VI vwiden(const std::uint8_t* p) {
    return widen4(p);
}
inline VI vwiden(const std::int16_t* p) {
    return widen4(p);
}
inline VI vwiden(const std::uint16_t* p) {
    return widen4(p);
}
inline void vnarrow(std::int8_t* p, VI v) {
    narrow4(p, v);
}
inline void vnarrow(std::uint8_t* p, VI v) {
    narrow4(p, v);
}
inline void vnarrow(std::int16_t* p, VI v) {
    narrow4(p, v);
}
inline void vnarrow(std::uint16_t* p, VI v) {
    narrow4(p, v);
}
// Four vectors (4 W elements) at once.
template <class T>
inline void vnarrow4(T* p, VI a, VI b, VI c, VI d) {
    narrow16(p, a, b, c, d);
}
inline VI vloadSnorm24(const std::uint8_t* p) {
    return snorm24Widen4(p);
}
inline void vstoreSnorm24(std::uint8_t* p, VI v) {
    snorm24Narrow4(p, v);
}
inline VF vtoFloat(VI v) {
    return _mm_cvtepi32_ps(v);
}
inline VI vtruncate(VF v) {
    return _mm_cvttps_epi32(v);
}
inline VI vsnorm32Of(VF v) {
    return snorm32Of4(v);
}
inline VF vfloatOfSnorm32(VI v) {
    return floatOfSnorm32x4(v);
}
inline VF vloadHalves(const std::uint16_t* p) {
    return floatOfHalves4(_mm_cvtepu16_epi32(load64(p)));
}
inline void vstoreHalves(std::uint16_t* p, VF v) {
    const __m128i h = halfBits4(v);
    store64(p, _mm_packus_epi32(h, h));
}
