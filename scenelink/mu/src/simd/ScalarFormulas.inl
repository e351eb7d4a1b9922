// Per-element formulas of the kernels, in the order of operations every build follows. Included
// inside each build's namespace (for the scalar tails) and inside mu::reference, so no build
// ever links another build's copy. Needs <immintrin.h> and <cstdint> before inclusion.

// The processor's 12-bit reciprocal estimate, the same one every build's scalar code uses.
inline float reciprocalEstimate(float x) {
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
}

inline float squareRoot(float x) {
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x)));
}

inline float absolute(float x) {
    return __builtin_fabsf(x);
}

// l = sqrt(z*z + (y*y + x*x)), one Newton step on the reciprocal estimate, no zero guard.
inline void normalizeRecord(float& x, float& y, float& z) {
    const float l = squareRoot(z * z + (y * y + x * x));
    const float r0 = reciprocalEstimate(l);
    const float r = r0 * (2.0f - l * r0);
    x = x * r;
    y = y * r;
    z = z * r;
}

inline void transformRecord(const float* m, const float* src, float* dst, bool translate) {
    const float x = src[0], y = src[1], z = src[2];
    float ox = m[0] * x + m[4] * y + m[8] * z;
    float oy = m[1] * x + m[5] * y + m[9] * z;
    float oz = m[2] * x + m[6] * y + m[10] * z;
    if (translate) {
        ox = ox + m[12];
        oy = oy + m[13];
        oz = oz + m[14];
    }
    dst[0] = ox;
    dst[1] = oy;
    dst[2] = oz;
}

inline float lerpValue(float a, float b, float t, float u) {
    return b * t + a * u;
}

// Interpolates x, y, z of one record and normalises them; the caller places w.
inline void lerpNormalRecord(const float* a, const float* b, float* out, float t, float u) {
    float x = lerpValue(a[0], b[0], t, u);
    float y = lerpValue(a[1], b[1], t, u);
    float z = lerpValue(a[2], b[2], t, u);
    normalizeRecord(x, y, z);
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

inline bool nearMismatch(float a, float b, float eps) {
    return eps <= absolute(a - b);
}

// Folding into running bounds: keep the running value when it is already smaller (larger).
template <class E>
inline E foldMin(E m, E v) {
    return m < v ? m : v;
}
template <class E>
inline E foldMax(E m, E v) {
    return m > v ? m : v;
}
