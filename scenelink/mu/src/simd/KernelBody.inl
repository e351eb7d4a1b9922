// The kernels, written once over the vector primitives of the build that includes this file.
// Blocks of W elements (or W records) run in vectors; the rest runs through the scalar formulas,
// except where a partial block with masked lanes is the rule. Indices are size_t so that no
// offset arithmetic can overflow inside an array.

// 1 / sqrt(z*z + (y*y + x*x)) by the reciprocal estimate and one Newton step.
inline VF inverseLength(VF x, VF y, VF z) {
    const VF l = vsqrt(vmuladd(vmuladd(vmul(y, y), x, x), z, z));
    const VF r0 = vrcp(l);
    return vmul(r0, vnmuladd(vset1(2.0f), l, r0));
}

inline void normalizeLanes(VF& x, VF& y, VF& z) {
    const VF r = inverseLength(x, y, z);
    x = vmul(x, r);
    y = vmul(y, r);
    z = vmul(z, r);
}

inline VF lerpLanes(VF a, VF b, VF t, VF u) {
    return vmuladd(vmul(b, t), a, u);
}

std::uint64_t sumWords32(const std::uint32_t* words, int count) {
    const std::size_t n = static_cast<std::size_t>(count < 0 ? 0 : count);
    // Four independent sums keep the adds from waiting on each other.
    WordSum s0, s1, s2, s3;
    std::size_t i = 0;
    for (; i + 4 * W <= n; i += 4 * W) {
        addWords(s0, words + i);
        addWords(s1, words + i + W);
        addWords(s2, words + i + 2 * W);
        addWords(s3, words + i + 3 * W);
    }
    for (; i + W <= n; i += W)
        addWords(s0, words + i);
    if (i < n)
        addWordsPartial(s0, words + i, static_cast<int>(n - i));
    return (totalWords(s0) + totalWords(s1)) + (totalWords(s2) + totalWords(s3));
}

bool allNearEqual(const float* a, const float* b, int count, float eps) {
    const std::size_t n = static_cast<std::size_t>(count < 0 ? 0 : count);
    const VF e = vset1(eps);
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        if (vanyLessEqual(e, vabs(vsub(vload(a + i), vload(b + i)))))
            return false;
    }
    for (; i < n; ++i) {
        if (nearMismatch(a[i], b[i], eps))
            return false;
    }
    return true;
}

template <bool kTranslate>
void transformKernel(const float* m, const float3* src, float3* dst, int count) {
    const std::size_t n = static_cast<std::size_t>(count < 0 ? 0 : count);
    const float* s = reinterpret_cast<const float*>(src);
    float* d = reinterpret_cast<float*>(dst);
    const VF m0 = vset1(m[0]), m1 = vset1(m[1]), m2 = vset1(m[2]);
    const VF m4 = vset1(m[4]), m5 = vset1(m[5]), m6 = vset1(m[6]);
    const VF m8 = vset1(m[8]), m9 = vset1(m[9]), m10 = vset1(m[10]);
    const VF m12 = vset1(m[12]), m13 = vset1(m[13]), m14 = vset1(m[14]);
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        VF x, y, z;
        loadRecords3(s + 3 * i, x, y, z);
        VF ox = vmuladd(vmuladd(vmul(m0, x), m4, y), m8, z);
        VF oy = vmuladd(vmuladd(vmul(m1, x), m5, y), m9, z);
        VF oz = vmuladd(vmuladd(vmul(m2, x), m6, y), m10, z);
        if constexpr (kTranslate) {
            ox = vadd(ox, m12);
            oy = vadd(oy, m13);
            oz = vadd(oz, m14);
        }
        storeRecords3(d + 3 * i, ox, oy, oz);
    }
    for (; i < n; ++i)
        transformRecord(m, s + 3 * i, d + 3 * i, kTranslate);
}

void transformPoints(const float* m, const float3* src, float3* dst, int count) {
    transformKernel<true>(m, src, dst, count);
}

void transformDirections(const float* m, const float3* src, float3* dst, int count) {
    transformKernel<false>(m, src, dst, count);
}

// Minimum and maximum of records of N components of E: a block of W records is N vectors, lane
// by lane folded into N accumulators each, then every lane is folded into its component. Up to
// four accumulator sets take turns over the blocks so the folds do not wait on each other, as
// many as fit in eight registers; which of two equal values (+0 and -0) survives is not fixed.
template <class E, int N>
void boundsKernel(const E* src, int count, E* outMin, E* outMax) {
    if (count <= 0)
        return;
    constexpr int kFit = 8 / (2 * N * registersPerVector(static_cast<const E*>(nullptr)));
    constexpr int kSets = kFit < 1 ? 1 : kFit > 4 ? 4 : kFit;
    const std::size_t n = static_cast<std::size_t>(count);
    E lo[N], hi[N];
    std::size_t i = 0;
    if (n < static_cast<std::size_t>(W)) {
        for (int c = 0; c < N; ++c)
            lo[c] = hi[c] = src[c];
    } else {
        using V = decltype(vload(src));
        V accLo[kSets][N], accHi[kSets][N];
        for (int k = 0; k < kSets; ++k) {
            for (int j = 0; j < N; ++j)
                accLo[k][j] = accHi[k][j] = vload(src + j * W);
        }
        for (i = W; i + kSets * W <= n; i += kSets * W) {
            for (int k = 0; k < kSets; ++k) {
                for (int j = 0; j < N; ++j) {
                    const V v = vload(src + (i + k * W) * N + j * W);
                    accLo[k][j] = vmin(accLo[k][j], v);
                    accHi[k][j] = vmax(accHi[k][j], v);
                }
            }
        }
        for (; i + W <= n; i += W) {
            for (int j = 0; j < N; ++j) {
                const V v = vload(src + i * N + j * W);
                accLo[0][j] = vmin(accLo[0][j], v);
                accHi[0][j] = vmax(accHi[0][j], v);
            }
        }
        for (int k = 1; k < kSets; ++k) {
            for (int j = 0; j < N; ++j) {
                accLo[0][j] = vmin(accLo[0][j], accLo[k][j]);
                accHi[0][j] = vmax(accHi[0][j], accHi[k][j]);
            }
        }
        E lanesLo[N * W], lanesHi[N * W];
        for (int j = 0; j < N; ++j) {
            vstore(lanesLo + j * W, accLo[0][j]);
            vstore(lanesHi + j * W, accHi[0][j]);
        }
        for (int c = 0; c < N; ++c) {
            lo[c] = lanesLo[c];
            hi[c] = lanesHi[c];
        }
        for (int f = N; f < N * W; ++f) {
            lo[f % N] = foldMin(lo[f % N], lanesLo[f]);
            hi[f % N] = foldMax(hi[f % N], lanesHi[f]);
        }
    }
    for (; i < n; ++i) {
        for (int c = 0; c < N; ++c) {
            lo[c] = foldMin(lo[c], src[i * N + c]);
            hi[c] = foldMax(hi[c], src[i * N + c]);
        }
    }
    for (int c = 0; c < N; ++c)
        outMin[c] = lo[c];
    for (int c = 0; c < N; ++c)
        outMax[c] = hi[c];
}

void boundsFloat3(const float3* points, int count, float3* min, float3* max) {
    boundsKernel<float, 3>(reinterpret_cast<const float*>(points), count,
                           reinterpret_cast<float*>(min), reinterpret_cast<float*>(max));
}
void boundsInt32(const std::int32_t* src, int count, std::int32_t* min, std::int32_t* max) {
    boundsKernel<std::int32_t, 1>(src, count, min, max);
}
void boundsFloat(const float* src, int count, float* min, float* max) {
    boundsKernel<float, 1>(src, count, min, max);
}
void boundsFloat2(const float2* src, int count, float2* min, float2* max) {
    boundsKernel<float, 2>(reinterpret_cast<const float*>(src), count,
                           reinterpret_cast<float*>(min), reinterpret_cast<float*>(max));
}
void boundsFloat4(const float4* src, int count, float4* min, float4* max) {
    boundsKernel<float, 4>(reinterpret_cast<const float*>(src), count,
                           reinterpret_cast<float*>(min), reinterpret_cast<float*>(max));
}

// Negates the first float of every N-float record: a block of W records is N vectors, each
// XORed with the sign bits of the lanes that hold an x.
template <int N>
void flipXKernel(float* v, int count) {
    const std::size_t n = static_cast<std::size_t>(count < 0 ? 0 : count);
    float pattern[N * W];
    for (int f = 0; f < N * W; ++f)
        pattern[f] = f % N == 0 ? -0.0f : 0.0f;
    VF signs[N];
    for (int j = 0; j < N; ++j)
        signs[j] = vload(pattern + j * W);
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        float* block = v + i * N;
        for (int j = 0; j < N; ++j)
            vstore(block + j * W, vxor(vload(block + j * W), signs[j]));
    }
    for (; i < n; ++i)
        v[i * N] = -v[i * N];
}

void flipXFloat3(float3* v, int count) {
    flipXKernel<3>(reinterpret_cast<float*>(v), count);
}
void flipXFloat4(float4* v, int count) {
    flipXKernel<4>(reinterpret_cast<float*>(v), count);
}

void scaleFloats(float* v, float s, int count) {
    const std::size_t n = static_cast<std::size_t>(count < 0 ? 0 : count);
    const VF k = vset1(s);
    std::size_t i = 0;
    for (; i + 4 * W <= n; i += 4 * W) {
        const VF a = vload(v + i), b = vload(v + i + W);
        const VF c = vload(v + i + 2 * W), d = vload(v + i + 3 * W);
        vstore(v + i, vmul(a, k));
        vstore(v + i + W, vmul(b, k));
        vstore(v + i + 2 * W, vmul(c, k));
        vstore(v + i + 3 * W, vmul(d, k));
    }
    for (; i < n; ++i)
        v[i] = v[i] * s;
}

void normalizeFloat3(float3* records, int count) {
    const std::size_t n = static_cast<std::size_t>(count < 0 ? 0 : count);
    float* v = reinterpret_cast<float*>(records);
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        VF x, y, z;
        loadRecords3(v + 3 * i, x, y, z);
        normalizeLanes(x, y, z);
        storeRecords3(v + 3 * i, x, y, z);
    }
    for (; i < n; ++i)
        normalizeRecord(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
}

void lerpFloats(float* out, const float* a, const float* b, int count, float t) {
    const std::size_t n = static_cast<std::size_t>(count < 0 ? 0 : count);
    const float u = 1.0f - t;
    const VF vt = vset1(t), vu = vset1(u);
    std::size_t i = 0;
    for (; i + W <= n; i += W)
        vstore(out + i, lerpLanes(vload(a + i), vload(b + i), vt, vu));
    if (i < n) {
        const int rest = static_cast<int>(n - i);
        vstorePartial(
            out + i, lerpLanes(vloadPartial(a + i, rest), vloadPartial(b + i, rest), vt, vu), rest);
    }
}

void lerpNormals3(float3* out, const float3* a, const float3* b, int count, float t) {
    const std::size_t n = static_cast<std::size_t>(count < 0 ? 0 : count);
    const float* fa = reinterpret_cast<const float*>(a);
    const float* fb = reinterpret_cast<const float*>(b);
    float* fo = reinterpret_cast<float*>(out);
    const float u = 1.0f - t;
    const VF vt = vset1(t), vu = vset1(u);
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        VF ax, ay, az, bx, by, bz;
        loadRecords3(fa + 3 * i, ax, ay, az);
        loadRecords3(fb + 3 * i, bx, by, bz);
        VF x = lerpLanes(ax, bx, vt, vu), y = lerpLanes(ay, by, vt, vu);
        VF z = lerpLanes(az, bz, vt, vu);
        normalizeLanes(x, y, z);
        storeRecords3(fo + 3 * i, x, y, z);
    }
    for (; i < n; ++i)
        lerpNormalRecord(fa + 3 * i, fb + 3 * i, fo + 3 * i, t, u);
}

// Works on the records as they lie: each vector holds whole records, so the squared length is
// summed from x, y and z broadcast across their record, and w comes back from a by a blend.
void lerpTangents4(float4* out, const float4* a, const float4* b, int count, float t) {
    const std::size_t n = static_cast<std::size_t>(count < 0 ? 0 : count);
    const float* fa = reinterpret_cast<const float*>(a);
    const float* fb = reinterpret_cast<const float*>(b);
    float* fo = reinterpret_cast<float*>(out);
    const float u = 1.0f - t;
    const VF vt = vset1(t), vu = vset1(u);
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        for (std::size_t q = 0; q < 4; ++q) {
            const std::size_t at = 4 * i + q * W;
            const VF va = vload(fa + at);
            const VF v = lerpLanes(va, vload(fb + at), vt, vu);
            const VF x = vshuffle<_MM_SHUFFLE(0, 0, 0, 0)>(v, v);
            const VF y = vshuffle<_MM_SHUFFLE(1, 1, 1, 1)>(v, v);
            const VF z = vshuffle<_MM_SHUFFLE(2, 2, 2, 2)>(v, v);
            vstore(fo + at, vblend<0b1000>(vmul(v, inverseLength(x, y, z)), va));
        }
    }
    for (; i < n; ++i) {
        const float w = fa[4 * i + 3];
        lerpNormalRecord(fa + 4 * i, fb + 4 * i, fo + 4 * i, t, u);
        fo[4 * i + 3] = w;
    }
}

// ---- Vertex normals and tangents ----

inline std::size_t countOf(int count) {
    return static_cast<std::size_t>(count < 0 ? 0 : count);
}

// (x*x' + y*y') + z*z'
inline VF dotLanes(const VF a[3], const VF b[3]) {
    return vmuladd(vmuladd(vmul(a[0], b[0]), a[1], b[1]), a[2], b[2]);
}

inline VF refinedReciprocalLanes(VF d) {
    const VF r0 = vrcp(d);
    return vmul(r0, vnmuladd(vset1(2.0f), d, r0));
}

inline VF refinedReciprocalSqrtLanes(VF q) {
    const VF s0 = vrsqrt(q);
    return vmul(vmul(vnmuladd(vset1(3.0f), vmul(q, s0), s0), s0), vset1(0.5f));
}

inline void scaleLanes(VF v[3], VF s) {
    v[0] = vmul(v[0], s);
    v[1] = vmul(v[1], s);
    v[2] = vmul(v[2], s);
}

inline void normalizeBySqrtEstimateLanes(VF v[3]) {
    scaleLanes(v, refinedReciprocalSqrtLanes(dotLanes(v, v)));
}

// a x b
inline void crossLanes(const VF a[3], const VF b[3], VF out[3]) {
    out[0] = vnmuladd(vmul(a[1], b[2]), a[2], b[1]);
    out[1] = vnmuladd(vmul(a[2], b[0]), a[0], b[2]);
    out[2] = vnmuladd(vmul(a[0], b[1]), a[1], b[0]);
}

inline void differenceLanes(const VF a[3], const VF b[3], VF out[3]) {
    out[0] = vsub(a[0], b[0]);
    out[1] = vsub(a[1], b[1]);
    out[2] = vsub(a[2], b[2]);
}

// The sums of a vertex kernel: `arrays` float arrays of vertexCount rounded up to whole vectors,
// zeroed, in one allocation (std::bad_alloc when it fails). The size is computed in size_t, so no
// vertex count can wrap it. Nothing between allocation and release throws, so a plain release at
// the end suffices and the kernels need no unwinding code.
struct VertexSums {
    float* data;
    std::size_t stride;

    float* operator[](std::size_t array) const { return data + array * stride; }
};

inline VertexSums allocateSums(std::size_t vertexCount, std::size_t arrays) {
    const std::size_t stride = (vertexCount + W - 1) / W * W;
    const std::size_t bytes = checkedBytes(checkedBytes(stride, arrays), sizeof(float));
    auto* data = static_cast<float*>(alignedMalloc(bytes, sizeof(VF)));
    __builtin_memset(data, 0, bytes);
    return {data, stride};
}

inline void addToVertex(const VertexSums& sums, std::size_t v, const float* values, int arrays) {
    for (int k = 0; k < arrays; ++k)
        sums[static_cast<std::size_t>(k)][v] += values[k];
}

inline std::size_t indexAt(const std::int32_t* indices, std::size_t i) {
    return static_cast<std::size_t>(indices[i]);
}

void computeVertexNormals(float3* normals, const float3* points, const std::int32_t* indices,
                          int triangleCount, int vertexCount) {
    const std::size_t triangles = countOf(triangleCount), vertices = countOf(vertexCount);
    const VertexSums sums = allocateSums(vertices, 3);
    const auto* p = reinterpret_cast<const float*>(points);
    // Face vectors of W triangles at once; their additions stay one triangle and one corner
    // after another, so shared vertices never collide and every build sums in the same order.
    std::size_t t = 0;
    for (; t + W <= triangles; t += W) {
        const std::int32_t* tri = indices + 3 * t;
        VF c[3][3], e1[3], e2[3], n[3];
        gatherCorners3(p, tri, c);
        differenceLanes(c[1], c[0], e1);
        differenceLanes(c[2], c[0], e2);
        crossLanes(e1, e2, n);
        alignas(64) float face[3][W];
        for (int k = 0; k < 3; ++k)
            vstore(face[k], n[k]);
        for (int lane = 0; lane < W; ++lane) {
            const float value[3] = {face[0][lane], face[1][lane], face[2][lane]};
            for (int corner = 0; corner < 3; ++corner)
                addToVertex(sums, indexAt(tri, 3 * lane + corner), value, 3);
        }
    }
    for (; t < triangles; ++t) {
        const std::int32_t* tri = indices + 3 * t;
        float face[3];
        faceVector(p + 3 * indexAt(tri, 0), p + 3 * indexAt(tri, 1), p + 3 * indexAt(tri, 2),
                   face);
        for (int corner = 0; corner < 3; ++corner)
            addToVertex(sums, indexAt(tri, corner), face, 3);
    }
    auto* out = reinterpret_cast<float*>(normals);
    std::size_t v = 0;
    for (; v + W <= vertices; v += W) {
        VF x = vload(sums[0] + v), y = vload(sums[1] + v), z = vload(sums[2] + v);
        normalizeLanes(x, y, z);
        storeRecords3(out + 3 * v, x, y, z);
    }
    for (; v < vertices; ++v) {
        float x = sums[0][v], y = sums[1][v], z = sums[2][v];
        normalizeRecord(x, y, z);
        out[3 * v] = x;
        out[3 * v + 1] = y;
        out[3 * v + 2] = z;
    }
    alignedFree(sums.data);
}

inline VF arcCosineLanes(VF d) {
    const VF x = vabs(d);
    VF p = vset1(kArcCos[10]);
    for (int k = 9; k >= 0; --k)
        p = vmuladd(vset1(kArcCos[k]), x, p);
    VF s = vnmuladd(vset1(kArcCos[0]), vsqrt(vsub(vset1(1.0f), x)), p);
    s = vmax(vzero(), s);  // a NaN passes
    s = vselect(vless(d, vzero()), vneg(s), s);
    return vselect(vgreater(x, vset1(1.0f)), vset1(floatOf(kArcCosNaNBits)),
                   vsub(vset1(kArcCos[0]), s));
}

// triangleTangentFrame for W triangles: out[0..2] the weighted tangent, out[3..5] the bitangent,
// angles[k] the corner angles (NaN angles weigh nothing).
inline void triangleTangentFrames(const VF c[3][3], const VF uv[3][2], VF out[6], VF angles[3]) {
    VF e1[3], e2[3], e3[3];
    differenceLanes(c[1], c[0], e1);
    differenceLanes(c[2], c[0], e2);
    VF du1 = vsub(uv[1][0], uv[0][0]), dv1 = vsub(uv[1][1], uv[0][1]);
    VF du2 = vsub(uv[2][0], uv[0][0]), dv2 = vsub(uv[2][1], uv[0][1]);
    const VF det = vnmuladd(vmul(du1, dv2), dv1, du2);
    const VF weight = vabs(det);
    const VM contributes = vgreater(weight, vset1(kUvDeterminantMin));
    const VF r = refinedReciprocalLanes(det);
    du1 = vmul(du1, r);
    dv1 = vmul(dv1, r);
    du2 = vmul(du2, r);
    dv2 = vmul(dv2, r);
    VF t[3], b[3];
    for (int k = 0; k < 3; ++k) {
        t[k] = vnmuladd(vmul(e1[k], dv2), e2[k], dv1);
        b[k] = vnmuladd(vmul(e2[k], du1), e1[k], du2);
    }
    normalizeBySqrtEstimateLanes(t);
    normalizeBySqrtEstimateLanes(b);
    for (int k = 0; k < 3; ++k) {
        out[k] = vselect(contributes, vmul(t[k], weight), vzero());
        out[3 + k] = vselect(contributes, vmul(b[k], weight), vzero());
    }
    differenceLanes(c[2], c[1], e3);
    normalizeBySqrtEstimateLanes(e1);
    normalizeBySqrtEstimateLanes(e2);
    normalizeBySqrtEstimateLanes(e3);
    angles[0] = arcCosineLanes(dotLanes(e1, e2));
    angles[1] = arcCosineLanes(vneg(dotLanes(e1, e3)));
    angles[2] = arcCosineLanes(dotLanes(e3, e2));
    for (int k = 0; k < 3; ++k)
        angles[k] = vselect(visNaN(angles[k]), vzero(), angles[k]);
}

// fallbackFrame for W normals, the table's cases chosen per lane.
inline void fallbackFrameLanes(const VF n[3], VF t[3], VF b[3]) {
    const VF ax = vabs(n[0]), ay = vabs(n[1]), az = vabs(n[2]);
    const VF one = vset1(1.0f), zero = vzero();
    const VM caseX = vand(vlessEqual(ax, ay), vlessEqual(ax, az));
    const VM caseY = vandNot(caseX, vand(vlessEqual(ay, ax), vlessEqual(ay, az)));
    const VF a[3] = {vselect(caseX, one, zero), vselect(caseY, one, zero),
                     vselect(caseX, zero, vselect(caseY, zero, one))};
    const VF cx = vselect(caseY, vselect(vlessEqual(ax, az), one, zero),
                          vselect(vlessEqual(ax, ay), one, zero));
    const VF c[3] = {vselect(caseX, zero, cx), vselect(caseX, one, vselect(caseY, one, zero)),
                     one};
    const VF na = dotLanes(n, a);
    for (int i = 0; i < 3; ++i)
        t[i] = vnmuladd(a[i], n[i], na);
    normalizeBySqrtEstimateLanes(t);
    const VF k = refinedReciprocalSqrtLanes(dotLanes(t, t));
    const VF nc = dotLanes(n, c), ct = dotLanes(c, t);
    for (int i = 0; i < 3; ++i)
        b[i] = vnmuladd(vnmuladd(c[i], n[i], nc), vmul(t[i], k), ct);
    normalizeBySqrtEstimateLanes(b);
}

// vertexTangent for W vertices; the fallback frame is built only for blocks that need it.
inline void vertexTangentLanes(const VF n[3], const VF sumT[3], const VF sumB[3], VF out[4]) {
    const VF nt = dotLanes(n, sumT);
    VF t[3], b[3];
    for (int i = 0; i < 3; ++i)
        t[i] = vnmuladd(sumT[i], n[i], nt);
    const VF l = vsqrt(dotLanes(t, t));
    scaleLanes(t, refinedReciprocalLanes(l));
    const VF nb = dotLanes(n, sumB), tbl = vmul(dotLanes(t, sumB), l);
    for (int i = 0; i < 3; ++i)
        b[i] = vnmuladd(vnmuladd(sumB[i], n[i], nb), t[i], tbl);
    const VF m = vsqrt(dotLanes(b, b));
    scaleLanes(b, refinedReciprocalLanes(m));
    const VF minLength = vset1(kFrameLengthMin);
    const VM keep = vand(vgreater(l, minLength), vgreater(m, minLength));
    if (!vall(keep)) {
        VF ft[3], fb[3];
        fallbackFrameLanes(n, ft, fb);
        for (int i = 0; i < 3; ++i) {
            t[i] = vselect(keep, t[i], ft[i]);
            b[i] = vselect(keep, b[i], fb[i]);
        }
    }
    VF nxt[3];
    crossLanes(n, t, nxt);
    out[0] = t[0];
    out[1] = t[1];
    out[2] = t[2];
    out[3] = vselect(vgreater(dotLanes(nxt, b), vzero()), vset1(1.0f), vset1(-1.0f));
}

void computeVertexTangents(float4* tangents, const float3* points, const float2* uvs,
                           const float3* normals, const std::int32_t* indices, int triangleCount,
                           int vertexCount) {
    const std::size_t triangles = countOf(triangleCount), vertices = countOf(vertexCount);
    const VertexSums sums = allocateSums(vertices, 6);  // tangent x, y, z; bitangent x, y, z
    const auto* p = reinterpret_cast<const float*>(points);
    const auto* uv = reinterpret_cast<const float*>(uvs);
    std::size_t t = 0;
    for (; t + W <= triangles; t += W) {
        const std::int32_t* tri = indices + 3 * t;
        VF c[3][3], uvc[3][2], frame[6], angles[3];
        gatherCorners3(p, tri, c);
        gatherCorners2(uv, tri, uvc);
        triangleTangentFrames(c, uvc, frame, angles);
        alignas(64) float weighted[3][6][W];
        for (int corner = 0; corner < 3; ++corner) {
            for (int k = 0; k < 6; ++k)
                vstore(weighted[corner][k], vmul(frame[k], angles[corner]));
        }
        for (int lane = 0; lane < W; ++lane) {
            for (int corner = 0; corner < 3; ++corner) {
                float value[6];
                for (int k = 0; k < 6; ++k)
                    value[k] = weighted[corner][k][lane];
                addToVertex(sums, indexAt(tri, 3 * lane + corner), value, 6);
            }
        }
    }
    for (; t < triangles; ++t) {
        const std::int32_t* tri = indices + 3 * t;
        const std::size_t i0 = indexAt(tri, 0), i1 = indexAt(tri, 1), i2 = indexAt(tri, 2);
        float frame[6], angles[3];
        triangleTangentFrame(p + 3 * i0, p + 3 * i1, p + 3 * i2, uv + 2 * i0, uv + 2 * i1,
                             uv + 2 * i2, frame, frame + 3, angles);
        for (int corner = 0; corner < 3; ++corner) {
            float value[6];
            for (int k = 0; k < 6; ++k)
                value[k] = frame[k] * angles[corner];
            addToVertex(sums, indexAt(tri, corner), value, 6);
        }
    }
    const auto* n = reinterpret_cast<const float*>(normals);
    auto* out = reinterpret_cast<float*>(tangents);
    std::size_t v = 0;
    for (; v + W <= vertices; v += W) {
        VF nv[3], sumT[3], sumB[3], r[4];
        loadRecords3(n + 3 * v, nv[0], nv[1], nv[2]);
        for (int k = 0; k < 3; ++k) {
            sumT[k] = vload(sums[static_cast<std::size_t>(k)] + v);
            sumB[k] = vload(sums[static_cast<std::size_t>(3 + k)] + v);
        }
        vertexTangentLanes(nv, sumT, sumB, r);
        transpose4(r[0], r[1], r[2], r[3]);
        storeLaneRecords4(out + 4 * v, r[0], r[1], r[2], r[3]);
    }
    for (; v < vertices; ++v) {
        const float sumT[3] = {sums[0][v], sums[1][v], sums[2][v]};
        const float sumB[3] = {sums[3][v], sums[4][v], sums[5][v]};
        vertexTangent(n + 3 * v, sumT, sumB, out + 4 * v);
    }
    alignedFree(sums.data);
}

// ---- Vertex format conversions ----

// Converts count elements of kSrc bytes into elements of kDst bytes, W at a time with
// block(dst, src). The partial last block goes through lane buffers on the stack, so only the
// elements below count are read and written, whatever the element size.
template <std::size_t kDst, std::size_t kSrc, class Block>
void convertKernel(void* dst, const void* src, int count, Block block) {
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    const std::size_t n = countOf(count);
    std::size_t i = 0;
    for (; i + W <= n; i += W)
        block(d + i * kDst, s + i * kSrc);
    if (i < n) {
        alignas(64) unsigned char in[W * kSrc] = {};
        alignas(64) unsigned char out[W * kDst];
        __builtin_memcpy(in, s + i * kSrc, (n - i) * kSrc);
        block(out, in);
        __builtin_memcpy(d + i * kDst, out, (n - i) * kDst);
    }
}

template <class T>
T* as(unsigned char* p) {
    return reinterpret_cast<T*>(p);
}
template <class T>
const T* as(const unsigned char* p) {
    return reinterpret_cast<const T*>(p);
}

// max(v, lower) returns lower for a NaN v; then min(v, 1).
inline VF clampLanes(VF v, float lower) {
    return vmin(vmax(v, vset1(lower)), vset1(1.0f));
}

// Encodes count floats, lanes(v) giving the values to store: four vectors at a time (one pack
// sequence and wide stores for all four), then vector by vector and the partial block.
template <class T, class Lanes>
void encodeBlocks(T* dst, const float* src, int count, Lanes lanes) {
    const std::size_t n = countOf(count);
    std::size_t i = 0;
    for (; i + 4 * W <= n; i += 4 * W) {
        vnarrow4(dst + i, lanes(vload(src + i)), lanes(vload(src + i + W)),
                 lanes(vload(src + i + 2 * W)), lanes(vload(src + i + 3 * W)));
    }
    convertKernel<sizeof(T), 4>(dst + i, src + i, static_cast<int>(n - i),
                                [=](unsigned char* d, const unsigned char* s) {
                                    vnarrow(as<T>(d), lanes(vload(as<float>(s))));
                                });
}

template <class T>
void encodeKernel(T* dst, const float* src, int count, float lower, float scale) {
    encodeBlocks(dst, src, count,
                 [=](VF v) { return vtruncate(vmul(clampLanes(v, lower), vset1(scale))); });
}

template <class T>
void decodeKernel(float* dst, const T* src, int count, float factor) {
    convertKernel<4, sizeof(T)>(dst, src, count, [=](unsigned char* d, const unsigned char* s) {
        vstore(as<float>(d), vmul(vtoFloat(vwiden(as<T>(s))), vset1(factor)));
    });
}

void floatToHalf(std::uint16_t* dst, const float* src, int count) {
    convertKernel<2, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        vstoreHalves(as<std::uint16_t>(d), vload(as<float>(s)));
    });
}
void halfToFloat(float* dst, const std::uint16_t* src, int count) {
    convertKernel<4, 2>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        vstore(as<float>(d), vloadHalves(as<std::uint16_t>(s)));
    });
}
void floatToSnorm8(std::int8_t* dst, const float* src, int count) {
    encodeKernel(dst, src, count, -1.0f, 127.0f);
}
void snorm8ToFloat(float* dst, const std::int8_t* src, int count) {
    decodeKernel(dst, src, count, kSnorm8Factor);
}
void floatToUnorm8(std::uint8_t* dst, const float* src, int count) {
    encodeKernel(dst, src, count, 0.0f, 255.0f);
}
void unorm8ToFloat(float* dst, const std::uint8_t* src, int count) {
    decodeKernel(dst, src, count, kUnorm8Factor);
}
void floatToUnorm8Biased(std::uint8_t* dst, const float* src, int count) {
    encodeBlocks(dst, src, count, [](VF v) {
        const VF half = vset1(0.5f);
        return vtruncate(vmul(vmuladd(half, clampLanes(v, -1.0f), half), vset1(255.0f)));
    });
}
void unorm8BiasedToFloat(float* dst, const std::uint8_t* src, int count) {
    convertKernel<4, 1>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        const VF u = vmul(vtoFloat(vwiden(as<std::uint8_t>(s))), vset1(kUnorm8Factor));
        vstore(as<float>(d), vmuladd(vset1(-1.0f), u, vset1(2.0f)));  // u + u - 1, exactly
    });
}
void floatToSnorm16(std::int16_t* dst, const float* src, int count) {
    encodeKernel(dst, src, count, -1.0f, 32767.0f);
}
void snorm16ToFloat(float* dst, const std::int16_t* src, int count) {
    decodeKernel(dst, src, count, kSnorm16Factor);
}
void floatToUnorm16(std::uint16_t* dst, const float* src, int count) {
    encodeKernel(dst, src, count, 0.0f, 65535.0f);
}
void unorm16ToFloat(float* dst, const std::uint16_t* src, int count) {
    decodeKernel(dst, src, count, kUnorm16Factor);
}
void floatToSnorm24(std::uint8_t* dst, const float* src, int count) {
    convertKernel<3, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        vstoreSnorm24(as<std::uint8_t>(d), vsnorm32Of(clampLanes(vload(as<float>(s)), -1.0f)));
    });
}
void snorm24ToFloat(float* dst, const std::uint8_t* src, int count) {
    convertKernel<4, 3>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        vstore(as<float>(d), vfloatOfSnorm32(vloadSnorm24(as<std::uint8_t>(s))));
    });
}
void floatToSnorm32(std::int32_t* dst, const float* src, int count) {
    convertKernel<4, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        vstore(as<std::int32_t>(d), vsnorm32Of(clampLanes(vload(as<float>(s)), -1.0f)));
    });
}
void snorm32ToFloat(float* dst, const std::int32_t* src, int count) {
    convertKernel<4, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        vstore(as<float>(d), vfloatOfSnorm32(vload(as<std::int32_t>(s))));
    });
}

const KernelSet& kernelSet() {
    static const KernelSet set = {
        .name = kBuildName,
        .sumWords32 = sumWords32,
        .allNearEqual = allNearEqual,
        .transformPoints = transformPoints,
        .transformDirections = transformDirections,
        .boundsFloat3 = boundsFloat3,
        .flipXFloat3 = flipXFloat3,
        .flipXFloat4 = flipXFloat4,
        .scaleFloats = scaleFloats,
        .normalizeFloat3 = normalizeFloat3,
        .lerpFloats = lerpFloats,
        .lerpNormals3 = lerpNormals3,
        .lerpTangents4 = lerpTangents4,
        .boundsInt32 = boundsInt32,
        .boundsFloat = boundsFloat,
        .boundsFloat2 = boundsFloat2,
        .boundsFloat4 = boundsFloat4,
        .computeVertexNormals = computeVertexNormals,
        .computeVertexTangents = computeVertexTangents,
        .floatToHalf = floatToHalf,
        .halfToFloat = halfToFloat,
        .floatToSnorm8 = floatToSnorm8,
        .snorm8ToFloat = snorm8ToFloat,
        .floatToUnorm8 = floatToUnorm8,
        .unorm8ToFloat = unorm8ToFloat,
        .floatToUnorm8Biased = floatToUnorm8Biased,
        .unorm8BiasedToFloat = unorm8BiasedToFloat,
        .floatToSnorm16 = floatToSnorm16,
        .snorm16ToFloat = snorm16ToFloat,
        .floatToUnorm16 = floatToUnorm16,
        .unorm16ToFloat = unorm16ToFloat,
        .floatToSnorm24 = floatToSnorm24,
        .snorm24ToFloat = snorm24ToFloat,
        .floatToSnorm32 = floatToSnorm32,
        .snorm32ToFloat = snorm32ToFloat,
    };
    return set;
}
