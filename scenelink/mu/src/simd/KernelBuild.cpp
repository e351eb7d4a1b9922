// One instruction-set build of the kernels. This file is compiled three times, with
// MU_KERNEL_BUILD 1 (-msse4.1), 2 (-mavx) and 3 (AVX-512 F, DQ, BW, VL, FMA, F16C); everything
// it defines lives in that build's own namespace, so the linker can never substitute code of one
// build for another's. Only intrinsics and C functions are used here: no standard-library
// template is instantiated that another translation unit could share.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "mu/AlignedMemory.h"
#include "mu/KernelBuilds.h"

#if MU_KERNEL_BUILD == 1
#define MU_BUILD_NAMESPACE sse4
#define MU_BUILD_OPS "OpsSse4.inl"
#elif MU_KERNEL_BUILD == 2
#define MU_BUILD_NAMESPACE avx
#define MU_BUILD_OPS "OpsAvx.inl"
#elif MU_KERNEL_BUILD == 3
#define MU_BUILD_NAMESPACE avx512
#define MU_BUILD_OPS "OpsAvx512.inl"
#else
#error "MU_KERNEL_BUILD must be 1, 2 or 3"
#endif

namespace mu::simd::MU_BUILD_NAMESPACE {

#define MU_STRINGIFY2(x) #x
#define MU_STRINGIFY(x) MU_STRINGIFY2(x)
constexpr const char* kBuildName = MU_STRINGIFY(MU_BUILD_NAMESPACE);

// The per-element formulas (the scalar tails), the build's vector primitives, and the kernel
// body written over them.
#include "ScalarFormulas.inl"
#include MU_BUILD_OPS
// clang-format off
#include "KernelBody.inl"
// clang-format on

}  // namespace mu::simd::MU_BUILD_NAMESPACE
