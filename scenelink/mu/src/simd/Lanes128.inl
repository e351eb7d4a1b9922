// Four-lane pieces of the format conversions and the vertex gathers for the builds whose integer
// work is 128 bits wide (SSE4, and AVX in two halves). Loads and stores touch exactly the bytes
// of four elements; the half conversions are integer arithmetic on the bit patterns.

inline std::int32_t load32(const void* p) {
    std::int32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
}
inline void store32(void* p, std::int32_t v) {
    __builtin_memcpy(p, &v, 4);
}
inline __m128i load64(const void* p) {
    return _mm_loadl_epi64(static_cast<const __m128i*>(p));
}
inline void store64(void* p, __m128i v) {
    _mm_storel_epi64(static_cast<__m128i*>(p), v);
}

inline __m128i widen4(const std::int8_t* p) {
    return _mm_cvtepi8_epi32(_mm_cvtsi32_si128(load32(p)));
}
inline __m128i widen4(const std::uint8_t* p) {
    return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(load32(p)));
}
inline __m128i widen4(const std::int16_t* p) {
    return _mm_cvtepi16_epi32(load64(p));
}
inline __m128i widen4(const std::uint16_t* p) {
    return _mm_cvtepu16_epi32(load64(p));
}
// Values within the element type's range: saturating packs keep them as they are.
inline void narrow4(std::int8_t* p, __m128i v) {
    const __m128i w = _mm_packs_epi32(v, v);
    store32(p, _mm_cvtsi128_si32(_mm_packs_epi16(w, w)));
}
inline void narrow4(std::uint8_t* p, __m128i v) {
    const __m128i w = _mm_packs_epi32(v, v);
    store32(p, _mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
}
inline void narrow4(std::int16_t* p, __m128i v) {
    store64(p, _mm_packs_epi32(v, v));
}
inline void narrow4(std::uint16_t* p, __m128i v) {
    store64(p, _mm_packus_epi32(v, v));
}
// Sixteen values (four vectors of four) stored at once: one or two 16-byte stores instead of
// four narrow ones, and half the packs.
inline void narrow16(std::int8_t* p, __m128i a, __m128i b, __m128i c, __m128i d) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
}
inline void narrow16(std::uint8_t* p, __m128i a, __m128i b, __m128i c, __m128i d) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
}
inline void narrow16(std::int16_t* p, __m128i a, __m128i b, __m128i c, __m128i d) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), _mm_packs_epi32(c, d));
}
inline void narrow16(std::uint16_t* p, __m128i a, __m128i b, __m128i c, __m128i d) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), _mm_packus_epi32(c, d));
}

// Four 3-byte groups b0 b1 b2 as the int32 values b0 << 8 | b1 << 16 | b2 << 24, and back (bytes
// 1 to 3 of each value).
inline __m128i snorm24Widen4(const std::uint8_t* p) {
    const __m128i bytes = _mm_insert_epi32(load64(p), load32(p + 8), 2);
    return _mm_shuffle_epi8(bytes,
                            _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11));
}
inline void snorm24Narrow4(std::uint8_t* p, __m128i v) {
    const __m128i bytes =
        _mm_shuffle_epi8(v, _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1));
    store64(p, bytes);
    store32(p + 8, _mm_extract_epi32(bytes, 2));
}

// trunc(double(v) * 2147483647.0) and float(double(s) * 1/2147483647), two lanes per double pair.
inline __m128i snorm32Of4(__m128 v) {
    const __m128d k = _mm_set1_pd(2147483647.0);
    const __m128i lo = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(v), k));
    const __m128i hi = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), k));
    return _mm_unpacklo_epi64(lo, hi);
}
inline __m128 floatOfSnorm32x4(__m128i s) {
    const __m128d f = _mm_set1_pd(kSnorm32Factor);
    const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(s), f));
    const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(s, 8)), f));
    return _mm_movelh_ps(lo, hi);
}

inline __m128i splat(std::uint32_t bits) {
    return _mm_set1_epi32(static_cast<int>(bits));
}

// The magnitude's lowest 12 mantissa bits cleared, scaled by 2^-112 (a float denormal below half
// normals, so half denormals round in the multiply), clamped below infinity, rounded by adding
// half of the 13 dropped bits; NaN and infinity by lane masks; then the sign.
inline __m128i halfBits4(__m128 f) {
    const __m128i b = _mm_castps_si128(f);
    const __m128i a = _mm_and_si128(b, splat(0x7FFFFFFFu));
    __m128 v = _mm_castsi128_ps(_mm_and_si128(b, splat(kHalfMantissaMask)));
    v = _mm_mul_ps(v, _mm_castsi128_ps(splat(kHalfExponentShift)));
    v = _mm_min_ps(v, _mm_castsi128_ps(splat(kHalfClamp)));
    const __m128i finite = _mm_srli_epi32(_mm_add_epi32(_mm_castps_si128(v), splat(0x1000u)), 13);
    const __m128i special =
        _mm_blendv_epi8(splat(0x7C00u), splat(0x7E00u), _mm_cmpgt_epi32(a, splat(0x7F800000u)));
    const __m128i magnitude =
        _mm_blendv_epi8(finite, special, _mm_cmpgt_epi32(a, splat(0x7F7FFFFFu)));
    return _mm_or_si128(magnitude, _mm_and_si128(_mm_srli_epi32(b, 16), splat(0x8000u)));
}

// Exponent and mantissa moved into float position; infinity and NaN keep their mantissa, zeros
// and denormals come out of an exact subtraction, normals are rebiased.
inline __m128 floatOfHalves4(__m128i h) {
    const __m128i t = _mm_slli_epi32(h, 13);
    const __m128i m = _mm_and_si128(t, splat(0x0FFFE000u));
    const __m128i e = _mm_and_si128(t, splat(0x0F800000u));
    const __m128i special = _mm_or_si128(t, splat(0x70000000u));
    const __m128 denormal = _mm_add_ps(_mm_castsi128_ps(_mm_add_epi32(m, splat(0x38800000u))),
                                       _mm_castsi128_ps(splat(0xB8800000u)));
    const __m128i normal = _mm_add_epi32(m, splat(0x38000000u));
    __m128i bits = _mm_blendv_epi8(normal, _mm_castps_si128(denormal),
                                   _mm_cmpeq_epi32(e, _mm_setzero_si128()));
    bits = _mm_blendv_epi8(bits, special, _mm_cmpeq_epi32(e, splat(0x0F800000u)));
    return _mm_castsi128_ps(
        _mm_or_si128(bits, _mm_and_si128(_mm_slli_epi32(h, 16), splat(0x80000000u))));
}

#include "Records128.inl"
