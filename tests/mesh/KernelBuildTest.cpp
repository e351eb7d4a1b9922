// Every kernel in every build the processor supports against the scalar reference: all counts
// up to three blocks of the widest build and beyond, shifted sources, in place, special values,
// and fenced memory that faults on any access past an array.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KernelTestSupport.h"
#include "mu/AlignedArray.h"
#include "mu/KernelBuilds.h"
#include "mu/KernelReference.h"

namespace {

using mu::KernelBuild;
using mu::KernelSet;

// Everything one kernel call needs; a and b are sources, dst the per-element output and result
// a small fixed output (sums, flags, bounds).
struct Call {
    // The first source; in-place kernels ignore it when run, but the tolerance and the
    // guarded-memory test still read it.
    const float* a = nullptr;
    const float* b = nullptr;
    // Per-element output of width floats per element; for in-place kernels it holds the input on
    // entry.
    float* dst = nullptr;
    // Eight floats of fixed output. Non-float results (a 64-bit sum, int32 bounds) are stored as
    // raw bytes here and compared as bit patterns.
    float* result = nullptr;
    int count = 0;
    // A 16-float matrix. fusedTolerance reads m[col*4+row] as the weight of component col in
    // output row, and m[12+row] as a term added only for points.
    const float* m = nullptr;
};

// Floats includes NaNs and other special values; FloatsWithoutNaN is used by the bounds kernels;
// Words fills only source a, with raw 32-bit words.
enum class Data { Floats, FloatsWithoutNaN, Words };
// Bits compares with memcmp; Values compares with ==, so +0 and -0 match but a NaN never matches a
// number.
enum class Compare { Bits, Values };

// One row of the kernel table. The row's index in kernelCases() is the second test parameter, so
// the rows must keep their order.
struct KernelCase {
    const char* name;
    Data data;
    int sources = 1;       // 1 or 2
    int width = 1;         // floats (or words) per element of sources and dst
    bool hasDst = false;   // writes width floats per element to dst
    bool inPlace = false;  // dst is the first source (the kernel has no separate destination)
    int resultFloats = 0;  // fixed-size output
    Compare compare = Compare::Bits;
    // the AVX-512 build contracts multiply-adds / uses the 14-bit estimate
    bool fusedInAvx512 = false;
    // Adapts the uniform Call to the kernel's own signature, reinterpreting pointers where needed.
    std::function<void(const KernelSet&, const Call&)> run;
};

constexpr float kT = 0.3f;
constexpr float kScale = -1.7f;
// The allNearEqual tolerance. prepare makes b differ from a by at most 99/400 = 0.2475, which is
// below this, and adds 1.0 to one element to force a mismatch.
constexpr float kEps = 0.5f;
// Only the entries that fusedTolerance reads are known to matter for the tolerance: indices
// col*4+row for rows 0–2 and 12–14 for points.
const float kMatrix[16] = {0.8f,  -0.6f, 0.1f, 7.0f, 0.6f, 0.8f,  -0.2f, 7.0f,
                           -0.1f, 0.2f,  1.5f, 7.0f, 3.0f, -4.0f, 5.0f,  7.0f};

// Views a run of floats as the kernel's vector type, so each KernelCase can hand the same flat
// buffers to kernels that take mu::float3 or mu::float4 arrays.
auto f3(const float* p) {
    return reinterpret_cast<const mu::float3*>(p);
}
auto f3(float* p) {
    return reinterpret_cast<mu::float3*>(p);
}
auto f4(const float* p) {
    return reinterpret_cast<const mu::float4*>(p);
}
auto f4(float* p) {
    return reinterpret_cast<mu::float4*>(p);
}

// A function-local static built once. The InPlaceKernels instantiation relies on indices 2, 3 and
// 9 naming TransformPoints, TransformDirections and LerpFloats.
const std::vector<KernelCase>& kernelCases() {
    static const std::vector<KernelCase> cases = {
        {.name = "SumWords32",
         .data = Data::Words,
         .width = 1,
         .resultFloats = 2,
         .run =
             [](const KernelSet& k, const Call& c) {
                 const std::uint64_t sum =
                     k.sumWords32(reinterpret_cast<const std::uint32_t*>(c.a), c.count);
                 // The 8-byte sum fills result[0] and result[1] bit for bit; resultFloats = 2
                 // matches that size.
                 std::memcpy(c.result, &sum, sizeof(sum));
             }},
        {.name = "AllNearEqual",
         .data = Data::Floats,
         .sources = 2,
         .width = 1,
         .resultFloats = 1,
         .run =
             [](const KernelSet& k, const Call& c) {
                 // The boolean becomes 1.0 or 0.0 so it can be compared like any other result
                 // float.
                 c.result[0] = k.allNearEqual(c.a, c.b, c.count, kEps) ? 1.0f : 0.0f;
             }},
        {.name = "TransformPoints",
         .data = Data::Floats,
         .width = 3,
         .hasDst = true,
         .fusedInAvx512 = true,
         .run = [](const KernelSet& k,
                   const Call& c) { k.transformPoints(c.m, f3(c.a), f3(c.dst), c.count); }},
        {.name = "TransformDirections",
         .data = Data::Floats,
         .width = 3,
         .hasDst = true,
         .fusedInAvx512 = true,
         .run = [](const KernelSet& k,
                   const Call& c) { k.transformDirections(c.m, f3(c.a), f3(c.dst), c.count); }},
        {.name = "BoundsFloat3",
         .data = Data::FloatsWithoutNaN,
         .width = 3,
         .resultFloats = 6,
         .compare = Compare::Values,
         .run =
             [](const KernelSet& k, const Call& c) {
                 // The two float3 outputs occupy result[0..2] and result[3..5].
                 k.boundsFloat3(f3(c.a), c.count, f3(c.result), f3(c.result + 3));
             }},
        {.name = "FlipXFloat3",
         .data = Data::Floats,
         .width = 3,
         .hasDst = true,
         .inPlace = true,
         .run = [](const KernelSet& k, const Call& c) { k.flipXFloat3(f3(c.dst), c.count); }},
        {.name = "FlipXFloat4",
         .data = Data::Floats,
         .width = 4,
         .hasDst = true,
         .inPlace = true,
         .run = [](const KernelSet& k, const Call& c) { k.flipXFloat4(f4(c.dst), c.count); }},
        {.name = "ScaleFloats",
         .data = Data::Floats,
         .width = 1,
         .hasDst = true,
         .inPlace = true,
         .run = [](const KernelSet& k, const Call& c) { k.scaleFloats(c.dst, kScale, c.count); }},
        {.name = "NormalizeFloat3",
         .data = Data::Floats,
         .width = 3,
         .hasDst = true,
         .inPlace = true,
         .fusedInAvx512 = true,
         .run = [](const KernelSet& k, const Call& c) { k.normalizeFloat3(f3(c.dst), c.count); }},
        {.name = "LerpFloats",
         .data = Data::Floats,
         .sources = 2,
         .width = 1,
         .hasDst = true,
         .fusedInAvx512 = true,
         .run = [](const KernelSet& k,
                   const Call& c) { k.lerpFloats(c.dst, c.a, c.b, c.count, kT); }},
        {.name = "LerpNormals3",
         .data = Data::Floats,
         .sources = 2,
         .width = 3,
         .hasDst = true,
         .fusedInAvx512 = true,
         .run = [](const KernelSet& k,
                   const Call& c) { k.lerpNormals3(f3(c.dst), f3(c.a), f3(c.b), c.count, kT); }},
        {.name = "LerpTangents4",
         .data = Data::Floats,
         .sources = 2,
         .width = 4,
         .hasDst = true,
         .fusedInAvx512 = true,
         .run = [](const KernelSet& k,
                   const Call& c) { k.lerpTangents4(f4(c.dst), f4(c.a), f4(c.b), c.count, kT); }},
        {.name = "BoundsInt32",
         .data = Data::Words,
         .width = 1,
         .resultFloats = 2,
         .run =
             [](const KernelSet& k, const Call& c) {
                 // The two int32 outputs go into result[0] and result[1] as raw bits.
                 k.boundsInt32(reinterpret_cast<const std::int32_t*>(c.a), c.count,
                               reinterpret_cast<std::int32_t*>(c.result),
                               reinterpret_cast<std::int32_t*>(c.result + 1));
             }},
        {.name = "BoundsFloat",
         .data = Data::FloatsWithoutNaN,
         .width = 1,
         .resultFloats = 2,
         .compare = Compare::Values,
         .run = [](const KernelSet& k,
                   const Call& c) { k.boundsFloat(c.a, c.count, c.result, c.result + 1); }},
        {.name = "BoundsFloat2",
         .data = Data::FloatsWithoutNaN,
         .width = 2,
         .resultFloats = 4,
         .compare = Compare::Values,
         .run =
             [](const KernelSet& k, const Call& c) {
                 k.boundsFloat2(reinterpret_cast<const mu::float2*>(c.a), c.count,
                                reinterpret_cast<mu::float2*>(c.result),
                                reinterpret_cast<mu::float2*>(c.result + 2));
             }},
        {.name = "BoundsFloat4",
         .data = Data::FloatsWithoutNaN,
         .width = 4,
         .resultFloats = 8,
         .compare = Compare::Values,
         .run =
             [](const KernelSet& k, const Call& c) {
                 k.boundsFloat4(f4(c.a), c.count, f4(c.result), f4(c.result + 4));
             }},
    };
    return cases;
}

// How far an AVX-512 result with fused multiply-adds and the 14-bit estimate may stray from the
// scalar one: a few units in the last place of the largest term that went into it.
float fusedTolerance(const KernelCase& kc, const Call& c, std::size_t f) {
    // The bound is relative to the sum of the magnitudes of the terms, not to the result. A
    // cancelling lerp of large values may therefore differ by much more than the result's own last
    // place.
    const std::string name = kc.name;
    // About 9.54e-7. For LerpFloats with a = 2 and b = -4: |2·0.7| + |-4·0.3| = 2.6, giving a
    // tolerance of about 2.48e-6.
    constexpr float kUlps = 8 * std::numeric_limits<float>::epsilon();
    // Keeps the tolerance above zero when every term is zero, so sameFloat still uses the
    // absolute-difference branch instead of falling back to a bit compare.
    constexpr float kFloor = 1e-36f;
    if (name == "LerpFloats") {
        return kUlps * (std::fabs(c.a[f] * (1 - kT)) + std::fabs(c.b[f] * kT)) + kFloor;
    }
    // A prefix test that covers both TransformPoints and TransformDirections.
    if (name.rfind("Transform", 0) == 0) {
        // f indexes a flat float3 array. For example, f = 7 is point 2, component 1.
        const std::size_t rec = f / 3, row = f % 3;
        float sum = name == "TransformPoints" ? std::fabs(c.m[12 + row]) : 0.0f;
        for (int col = 0; col < 3; ++col)
            sum += std::fabs(c.m[col * 4 + row] * c.a[rec * 3 + col]);
        return kUlps * sum + kFloor;
    }
    return kUlps + kFloor;  // normalised components are at most 1
}

// The order of the checks matters. NaN pairs pass first. The tolerance applies only when both
// values are finite, so an infinity or a NaN against a number is still judged exactly by mode.
bool sameFloat(float got, float want, Compare mode, float tolerance) {
    if (std::isnan(got) && std::isnan(want))
        return true;  // NaN payloads are not compared
    if (tolerance > 0 && std::isfinite(got) && std::isfinite(want)) {
        return std::fabs(got - want) <= tolerance;
    }
    if (mode == Compare::Values)
        return got == want;  // +0 and -0 may stand for each other
    return std::memcmp(&got, &want, sizeof(float)) == 0;
}

// Buffers of one run: sources shifted by `offset` bytes from 64-byte alignment, outputs shifted
// differently, reference and build outputs side by side.
struct KernelRun {
    // Sources and outputs get 8 floats of slack beyond count*width, enough for the shifts of up to
    // 3 floats.
    mu::AlignedArray<float> a, b, want, got, wantResult, gotResult;
    // Both calls share the same sources and count but write to separate dst and result buffers.
    Call refCall, buildCall;
};

void prepare(const KernelCase& kc, int count, int offset, KernelRun& r) {
    const std::size_t floats = static_cast<std::size_t>(count) * kc.width;
    // The offsets 0, 4, 8 and 12 bytes give source shifts of 0 to 3 floats from the array start.
    const std::size_t shift = static_cast<std::size_t>(offset) / 4;
    // The output shift differs from the source shift, so source and destination alignments never
    // coincide. For example, shift 3 gives outShift 0.
    const std::size_t outShift = (shift + 1) % 4;
    for (auto* arr : {&r.a, &r.b, &r.want, &r.got})
        arr->resize(floats + 8);
    // The seed is deterministic per count and offset, so a failure can be reproduced.
    const std::uint32_t seed = static_cast<std::uint32_t>(count * 131 + offset);
    if (kc.data == Data::Words) {
        mu::test::fillWords(r.a.data() + shift, floats, seed);
    } else {
        const bool nan = kc.data == Data::Floats;
        mu::test::fillFloats(r.a.data() + shift, floats, seed, nan);
        mu::test::fillFloats(r.b.data() + shift, floats, seed ^ 0x5bd1e995u, nan);
    }
    if (std::string(kc.name) == "AllNearEqual" && count > 0) {
        // near-equal copies, with one mismatch somewhere unless the count says otherwise
        std::uint32_t state = seed;
        for (std::size_t i = 0; i < floats; ++i) {
            r.b[shift + i] =
                r.a[shift + i] + static_cast<float>(mu::test::nextRandom(state) % 100) / 400.0f;
        }
        // Counts divisible by 3 stay all near-equal, so both answers of allNearEqual are
        // exercised. For example, count 5 at offset 4 puts the mismatch at (35+4) % 5 = 4.
        if (count % 3 != 0)
            r.b[shift + (count * 7 + offset) % count] += 1.0f;
    }
    // compare checks all 8 slots whatever resultFloats is, so the unused slots must hold the same
    // sentinel on both sides.
    for (auto* res : {&r.wantResult, &r.gotResult}) {
        res->resize(8);
        for (int i = 0; i < 8; ++i)
            (*res)[i] = 12345.0f;  // untouched by count 0
    }
    for (std::size_t i = 0; i < floats; ++i) {
        // In-place kernels start from a copy of the source. Other kernels start from -1.0, so any
        // slot left unwritten still compares equal between reference and build.
        r.want[outShift + i] = kc.inPlace ? r.a[shift + i] : -1.0f;
        r.got[outShift + i] = r.want[outShift + i];
    }
    Call c;
    c.a = r.a.data() + shift;  // in-place kernels read their input from dst; a keeps a copy
    c.b = r.b.data() + shift;
    c.count = count;
    c.m = kMatrix;
    r.refCall = c;
    r.buildCall = c;
    r.refCall.dst = r.want.data() + outShift;
    r.buildCall.dst = r.got.data() + outShift;
    r.refCall.result = r.wantResult.data();
    r.buildCall.result = r.gotResult.data();
}

// Parameterised by build and by kernel index. The builds the processor lacks are skipped at SetUp.
class KernelBuildTest : public ::testing::TestWithParam<std::tuple<KernelBuild, int>> {
protected:
    void SetUp() override {
        set_ = mu::supportedKernelSet(std::get<0>(GetParam()));
        if (set_ == nullptr) {
            GTEST_SKIP() << "this processor does not support the "
                         << mu::test::buildName(std::get<0>(GetParam())) << " build";
        }
    }
    const KernelCase& kernel() const { return kernelCases()[std::get<1>(GetParam())]; }
    // The tolerance applies only to kernels marked fusedInAvx512 running in the AVX-512 build;
    // every other pair must match under sameFloat with zero tolerance.
    bool fused() const {
        return kernel().fusedInAvx512 && std::get<0>(GetParam()) == KernelBuild::AVX512;
    }

    // input carries a copy of source a taken before the run, which fusedTolerance reads.
    void compare(const KernelCase& kc, const KernelRun& r, const Call& input, int count,
                 const std::string& where) {
        const std::size_t floats = static_cast<std::size_t>(count) * kc.width;
        if (kc.hasDst) {
            // At most three dst mismatches are reported per run, to keep the output short.
            int reported = 0;
            for (std::size_t f = 0; f < floats; ++f) {
                const float want = r.refCall.dst[f], got = r.buildCall.dst[f];
                const float tol = fused() ? fusedTolerance(kc, input, f) : 0.0f;
                if (!sameFloat(got, want, kc.compare, tol) && reported++ < 3) {
                    ADD_FAILURE() << where << " float " << f << ": got " << got << " want " << want;
                }
            }
        }
        // The fixed results are compared without tolerance, even for fused kernels.
        for (int i = 0; i < 8; ++i) {
            if (!sameFloat(r.gotResult[i], r.wantResult[i], kc.compare, 0.0f)) {
                ADD_FAILURE() << where << " result " << i << ": got " << r.gotResult[i] << " want "
                              << r.wantResult[i];
            }
        }
    }

    const KernelSet* set_ = nullptr;
};

TEST_P(KernelBuildTest, MatchesTheScalarReference) {
    const KernelCase& kc = kernel();
    for (int count : mu::test::kernelTestCounts()) {
        for (int offset : {0, 4, 8, 12}) {
            KernelRun r;
            prepare(kc, count, offset, r);
            // Copies source a before the kernels run, so the tolerance sees the original input
            // values.
            std::vector<float> input(r.buildCall.a ? r.buildCall.a : r.a.data(),
                                     (r.buildCall.a ? r.buildCall.a : r.a.data()) +
                                         static_cast<std::size_t>(count) * kc.width);
            Call original = r.refCall;
            original.a = input.data();
            // Both runs use the same sources; only their outputs differ.
            kc.run(mu::reference::kernelSet(), r.refCall);
            kc.run(*set_, r.buildCall);
            compare(kc, r, original, count,
                    std::string(kc.name) + " count " + std::to_string(count) + " offset " +
                        std::to_string(offset));
            // Stops at the first failing count and offset instead of repeating the same failure
            // across later ones.
            if (HasFailure())
                return;
        }
    }
}

// Kernels whose destination may be one of their sources, run that way.
using KernelInPlaceTest = KernelBuildTest;

TEST_P(KernelInPlaceTest, InPlaceMatchesSeparateOutput) {
    const KernelCase& kc = kernel();
    const std::string name = kc.name;
    for (int count : mu::test::kernelTestCounts()) {
        for (int source = 0; source < kc.sources; ++source) {
            KernelRun r;
            // Every iteration prepares fresh buffers, so an earlier in-place run cannot change the
            // sources of a later one.
            prepare(kc, count, 4, r);
            const std::size_t floats = static_cast<std::size_t>(count) * kc.width;
            // The build's output into a separate dst is the expected result for the aliased run.
            kc.run(*set_, r.buildCall);
            std::vector<float> separate(r.buildCall.dst, r.buildCall.dst + floats);
            Call inPlace = r.buildCall;
            // Writable because a and b point into arrays owned by r. For kernels with two sources,
            // both a and b are tried as the destination.
            float* target = const_cast<float*>(source == 0 ? inPlace.a : inPlace.b);
            inPlace.dst = target;
            kc.run(*set_, inPlace);
            for (std::size_t f = 0; f < floats; ++f) {
                // Bit-exact comparison, because the same build runs both times on the same input.
                if (!sameFloat(target[f], separate[f], Compare::Bits, 0.0f)) {
                    FAIL() << name << " count " << count << " source " << source << " float " << f;
                }
            }
        }
    }
}

// Sources flush against a guard page before them and, separately, after them; destinations
// flush against the guard page after them: any read or write outside the arrays faults.
TEST_P(KernelBuildTest, TouchesNothingPastTheArrays) {
    const KernelCase& kc = kernel();
    std::vector<int> counts = mu::test::kernelTestCounts();
    counts.pop_back();
    for (int count : counts) {
        const std::size_t bytes = static_cast<std::size_t>(count) * kc.width * sizeof(float);
        for (bool atHead : {true, false}) {
            mu::test::GuardedRegion ra(bytes), rb(bytes), rd(bytes);
            // At the head, the first byte follows the guard page before the array; at the tail,
            // the last byte precedes the guard page after it.
            float* a = static_cast<float*>(atHead ? ra.head() : ra.tail(bytes));
            float* b = static_cast<float*>(atHead ? rb.head() : rb.tail(bytes));
            // The destination is always placed at the tail, so writes past its end fault.
            float* d = static_cast<float*>(rd.tail(bytes));
            mu::test::fillFloats(a, bytes / 4, 7, true);
            mu::test::fillFloats(b, bytes / 4, 9, true);
            // Gives in-place kernels that write to d real input data to work on.
            std::memcpy(d, a, bytes);
            // Eight floats, as many as the widest fixed output (BoundsFloat4).
            float result[8] = {};
            Call c;
            c.a = a;
            c.b = b;
            // In-place kernels in the head case work on a itself, so the guard page before a also
            // fences their writes.
            c.dst = kc.inPlace ? (atHead ? a : d) : d;
            c.result = result;
            c.count = count;
            c.m = kMatrix;
            // Nothing is compared here; the test fails only if an access faults.
            kc.run(*set_, c);
        }
    }
}

// Names each case as build_kernel.
std::string caseName(const ::testing::TestParamInfo<std::tuple<KernelBuild, int>>& info) {
    return mu::test::buildName(std::get<0>(info.param)) + "_" +
           kernelCases()[std::get<1>(info.param)].name;
}

// Range(0, 16) must cover exactly the 16 rows of kernelCases().
INSTANTIATE_TEST_SUITE_P(AllKernels, KernelBuildTest,
                         ::testing::Combine(::testing::Values(KernelBuild::SSE4, KernelBuild::AVX,
                                                              KernelBuild::AVX512),
                                            ::testing::Range(0, 16)),
                         caseName);

// TransformPoints, TransformDirections and LerpFloats.
INSTANTIATE_TEST_SUITE_P(InPlaceKernels, KernelInPlaceTest,
                         ::testing::Combine(::testing::Values(KernelBuild::SSE4, KernelBuild::AVX,
                                                              KernelBuild::AVX512),
                                            ::testing::Values(2, 3, 9)),
                         caseName);

}  // namespace
