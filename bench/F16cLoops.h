// Plain half conversion loops on the processor's F16C instructions: the yardstick of the AVX-512
// half kernels. Callable only when the processor has F16C (this file's object alone is compiled
// for it).
#pragma once

#include <cstdint>

namespace bench {

bool processorHasF16c();
void floatToHalfF16c(std::uint16_t* dst, const float* src, int count);
void halfToFloatF16c(float* dst, const std::uint16_t* src, int count);

}  // namespace bench
