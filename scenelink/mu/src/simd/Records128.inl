// Single vertex records in a 128-bit register, for the builds that gather records by loading them
// one at a time and transposing.

// One float3 record as x y z 0 and one float2 record as u v 0 0: 8- and 4-byte loads, nothing
// past the record is read.
inline __m128 loadRecord3(const float* p) {
    return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p)),
                         _mm_load_ss(p + 2));
}
inline __m128 loadRecord2(const float* p) {
    return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
}
