// Plain scalar loops of every kernel with the kernels' own order of operations: the yardstick
// the instruction-set builds are tested and measured against.
#pragma once

#include "mu/KernelBuilds.h"

namespace mu::reference {

// The scalar loops as a kernel table (name "scalar").
const KernelSet& kernelSet();

}  // namespace mu::reference
