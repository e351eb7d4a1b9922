// The kernels, written once over the vector primitives of the build that includes this file.
// Blocks of W elements (or W records) run in vectors; the rest runs through the scalar formulas,
// except where a partial block with masked lanes is the rule. Indices are size_t so that no
// offset arithmetic can overflow inside an array.

#include "ScalarFormulas.inl"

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

const KernelSet& kernelSet() {
    static const KernelSet set = {
        kBuildName,   sumWords32,   allNearEqual,  transformPoints, transformDirections,
        boundsFloat3, flipXFloat3,  flipXFloat4,   scaleFloats,     normalizeFloat3,
        lerpFloats,   lerpNormals3, lerpTangents4, boundsInt32,     boundsFloat,
        boundsFloat2, boundsFloat4,
    };
    return set;
}
