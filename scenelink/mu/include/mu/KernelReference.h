// Plain scalar loops of every kernel with the kernels' own order of operations: the yardstick
// the instruction-set builds are tested and measured against.
#pragma once

#include "mu/KernelBuilds.h"

namespace mu::reference {

// The scalar loops as a kernel table (name "scalar").
const KernelSet& kernelSet();

// The tangent kernels' corner angle: the arccosine polynomial, NaN (0xFFC00000) for |cosine| > 1.
float cornerAngle(float cosine);

}  // namespace mu::reference
