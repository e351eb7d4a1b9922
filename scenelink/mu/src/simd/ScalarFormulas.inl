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

// ---- Vertex normals and tangents ----

// The processor's 12-bit reciprocal square root estimate.
inline float reciprocalSqrtEstimate(float x) {
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
}

// (ax*bx + ay*by) + az*bz
inline float dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The refined reciprocal estimate r0 * (2 - d * r0).
inline float refinedReciprocal(float d) {
    const float r0 = reciprocalEstimate(d);
    return r0 * (2.0f - d * r0);
}

// The refined reciprocal square root estimate ((3 - q * s0 * s0) * s0) * 0.5.
inline float refinedReciprocalSqrt(float q) {
    const float s0 = reciprocalSqrtEstimate(q);
    return ((3.0f - q * s0 * s0) * s0) * 0.5f;
}

inline void scale3(float* v, float s) {
    v[0] = v[0] * s;
    v[1] = v[1] * s;
    v[2] = v[2] * s;
}

// v / |v| by the refined reciprocal square root; a zero vector becomes NaN.
inline void normalizeBySqrtEstimate(float* v) {
    scale3(v, refinedReciprocalSqrt(dot3(v, v)));
}

// (P1 - P0) x (P2 - P0), not normalised: twice the triangle's area along its normal.
inline void faceVector(const float* p0, const float* p1, const float* p2, float* n) {
    const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
}

// Arccosine by an odd-symmetric polynomial: kArcCos[0] is pi / 2; |d| > 1 gives kArcCosNaN.
constexpr float kArcCos[11] = {1.5707964f,    -0.21460502f,  0.089116774f, -0.051460937f,
                               0.037269376f,  -0.035882406f, 0.04149298f,  -0.04250775f,
                               0.03050233f,   -0.012897425f, 0.0023892683f};
constexpr std::uint32_t kArcCosNaNBits = 0xFFC00000u;

inline float arcCosine(float d) {
    const float x = absolute(d);
    float p = kArcCos[10];
    for (int k = 9; k >= 0; --k)
        p = kArcCos[k] + x * p;
    float s = kArcCos[0] - squareRoot(1.0f - x) * p;
    s = 0.0f > s ? 0.0f : s;  // a NaN passes, as through the vector maximum
    if (d < 0.0f)
        s = -s;
    return x > 1.0f ? __builtin_bit_cast(float, kArcCosNaNBits) : kArcCos[0] - s;
}

// Triangles whose UV determinant is not larger in magnitude contribute no direction.
constexpr float kUvDeterminantMin = 1e-8f;
// Vertices whose projected tangent or bitangent is not longer take the fallback frame.
constexpr float kFrameLengthMin = 1e-6f;

// One triangle's tangent t and bitangent b, weighted by |det| (zero when the UV determinant is
// too small or NaN), and its three corner angles; a NaN angle (zero-length edge, cosine rounded
// past 1) weighs nothing.
inline void triangleTangentFrame(const float* p0, const float* p1, const float* p2,
                                 const float* uv0, const float* uv1, const float* uv2, float* t,
                                 float* b, float* angles) {
    float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    float du1 = uv1[0] - uv0[0], dv1 = uv1[1] - uv0[1];
    float du2 = uv2[0] - uv0[0], dv2 = uv2[1] - uv0[1];
    const float det = du1 * dv2 - dv1 * du2;
    const float weight = absolute(det);
    t[0] = t[1] = t[2] = b[0] = b[1] = b[2] = 0.0f;
    if (weight > kUvDeterminantMin) {
        const float r = refinedReciprocal(det);
        du1 = du1 * r;
        dv1 = dv1 * r;
        du2 = du2 * r;
        dv2 = dv2 * r;
        for (int c = 0; c < 3; ++c) {
            t[c] = e1[c] * dv2 - e2[c] * dv1;
            b[c] = e2[c] * du1 - e1[c] * du2;
        }
        normalizeBySqrtEstimate(t);
        normalizeBySqrtEstimate(b);
        scale3(t, weight);
        scale3(b, weight);
    }
    // P0 - P1 is exactly -(P1 - P0) and P1 - P2 exactly -(P2 - P1): three normalised edges
    // serve all six directions.
    float e3[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    normalizeBySqrtEstimate(e1);
    normalizeBySqrtEstimate(e2);
    normalizeBySqrtEstimate(e3);
    angles[0] = arcCosine(dot3(e1, e2));
    angles[1] = arcCosine(-dot3(e1, e3));
    angles[2] = arcCosine(dot3(e3, e2));
    for (int k = 0; k < 3; ++k)
        angles[k] = angles[k] != angles[k] ? 0.0f : angles[k];
}

// (n x t) . b > 0 gives +1; zero and NaN give -1.
inline float handedness(const float* n, const float* t, const float* b) {
    const float c[3] = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2],
                        n[0] * t[1] - n[1] * t[0]};
    return dot3(c, b) > 0.0f ? 1.0f : -1.0f;
}

// The frame built from the coordinate axis least aligned with n: the first axis a projected
// off n, and the second vector c projected off n and off t.
inline void fallbackFrame(const float* n, float* t, float* b) {
    const float ax = absolute(n[0]), ay = absolute(n[1]), az = absolute(n[2]);
    float a[3], c[3];
    if (ax <= ay && ax <= az) {
        a[0] = 1, a[1] = 0, a[2] = 0;
        c[0] = 0, c[1] = 1, c[2] = 1;
    } else if (ay <= ax && ay <= az) {
        a[0] = 0, a[1] = 1, a[2] = 0;
        c[0] = ax <= az ? 1.0f : 0.0f, c[1] = 1, c[2] = 1;
    } else {
        a[0] = 0, a[1] = 0, a[2] = 1;
        c[0] = ax <= ay ? 1.0f : 0.0f, c[1] = 0, c[2] = 1;
    }
    const float na = dot3(n, a);
    for (int i = 0; i < 3; ++i)
        t[i] = a[i] - n[i] * na;
    normalizeBySqrtEstimate(t);
    const float k = refinedReciprocalSqrt(dot3(t, t));
    const float nc = dot3(n, c), ct = dot3(c, t);
    for (int i = 0; i < 3; ++i)
        b[i] = (c[i] - n[i] * nc) - (t[i] * k) * ct;
    normalizeBySqrtEstimate(b);
}

// One vertex's tangent (t, w) from its normal and its tangent and bitangent sums: Gram-Schmidt
// against n (the tangent's part removed from the bitangent scaled by the tangent's length), or
// the fallback frame when either length is not above the threshold or is NaN.
inline void vertexTangent(const float* n, const float* sumT, const float* sumB, float* out) {
    const float nt = dot3(n, sumT);
    float t[3] = {sumT[0] - n[0] * nt, sumT[1] - n[1] * nt, sumT[2] - n[2] * nt};
    const float l = squareRoot(dot3(t, t));
    scale3(t, refinedReciprocal(l));
    const float nb = dot3(n, sumB), tbl = dot3(t, sumB) * l;
    float b[3];
    for (int i = 0; i < 3; ++i)
        b[i] = (sumB[i] - n[i] * nb) - t[i] * tbl;
    const float m = squareRoot(dot3(b, b));
    scale3(b, refinedReciprocal(m));
    if (!(l > kFrameLengthMin && m > kFrameLengthMin))
        fallbackFrame(n, t, b);
    out[0] = t[0];
    out[1] = t[1];
    out[2] = t[2];
    out[3] = handedness(n, t, b);
}

// ---- Vertex format conversions ----

constexpr float kSnorm8Factor = __builtin_bit_cast(float, 0x3C010204u);   // 1/127
constexpr float kUnorm8Factor = __builtin_bit_cast(float, 0x3B808081u);   // 1/255
constexpr float kSnorm16Factor = __builtin_bit_cast(float, 0x38000100u);  // 1/32767
constexpr float kUnorm16Factor = __builtin_bit_cast(float, 0x37800080u);  // 1/65535
constexpr double kSnorm32Factor = __builtin_bit_cast(double, 0x3E00000000200000ull);
constexpr double kSnorm32Scale = 2147483647.0;
constexpr std::uint32_t kHalfMantissaMask = 0x7FFFF000u;
constexpr std::uint32_t kHalfExponentShift = 0x07800000u;  // 2^-112
constexpr std::uint32_t kHalfClamp = 0x0F7FF000u;

inline std::uint32_t bitsOf(float f) {
    return __builtin_bit_cast(std::uint32_t, f);
}
inline float floatOf(std::uint32_t b) {
    return __builtin_bit_cast(float, b);
}

// max(v, lower) then min(v, 1), as the vector instructions do it: NaN becomes lower.
inline float clampUnit(float v, float lower) {
    v = v > lower ? v : lower;
    return v < 1.0f ? v : 1.0f;
}

inline std::int32_t encodeUnit(float v, float lower, float scale) {
    return static_cast<std::int32_t>(clampUnit(v, lower) * scale);
}
inline std::int32_t encodeBiased(float v) {
    return static_cast<std::int32_t>((clampUnit(v, -1.0f) * 0.5f + 0.5f) * 255.0f);
}
inline std::int32_t encodeSnorm32(float v) {
    return static_cast<std::int32_t>(static_cast<double>(clampUnit(v, -1.0f)) * kSnorm32Scale);
}
inline float decodeSnorm32(std::int32_t s) {
    return static_cast<float>(static_cast<double>(s) * kSnorm32Factor);
}
inline float decodeBiased(std::uint8_t v) {
    const float u = static_cast<float>(v) * kUnorm8Factor;
    return u + u - 1.0f;
}

// Nearest half, halfway cases away from zero; NaN becomes 0x7E00 and infinity 0x7C00, signed.
inline std::uint16_t halfOf(float f) {
    const std::uint32_t b = bitsOf(f), a = b & 0x7FFFFFFFu;
    std::uint32_t magnitude;
    if (a < 0x7F800000u) {
        float v = floatOf(b & kHalfMantissaMask) * floatOf(kHalfExponentShift);
        v = v < floatOf(kHalfClamp) ? v : floatOf(kHalfClamp);
        magnitude = (bitsOf(v) + 0x1000u) >> 13;
    } else {
        magnitude = a > 0x7F800000u ? 0x7E00u : 0x7C00u;
    }
    return static_cast<std::uint16_t>(magnitude | ((b >> 16) & 0x8000u));
}

inline float floatOfHalf(std::uint16_t h) {
    const std::uint32_t t = static_cast<std::uint32_t>(h) << 13;
    const std::uint32_t m = t & 0x0FFFE000u, e = t & 0x0F800000u;
    std::uint32_t bits;
    if (e == 0x0F800000u)
        bits = t | 0x70000000u;
    else if (e == 0)
        bits = bitsOf(floatOf(m + 0x38800000u) + floatOf(0xB8800000u));
    else
        bits = m + 0x38000000u;
    return floatOf(bits | ((static_cast<std::uint32_t>(h) << 16) & 0x80000000u));
}

inline std::int32_t snorm24Value(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                     static_cast<std::uint32_t>(p[1]) << 16 |
                                     static_cast<std::uint32_t>(p[2]) << 24);
}
inline void storeSnorm24Value(std::uint8_t* p, std::int32_t s) {
    const std::uint32_t u = static_cast<std::uint32_t>(s);
    p[0] = static_cast<std::uint8_t>(u >> 8);
    p[1] = static_cast<std::uint8_t>(u >> 16);
    p[2] = static_cast<std::uint8_t>(u >> 24);
}
