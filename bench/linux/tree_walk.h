// The walk the Linux benchmark compares against its Python reference: breadth
// first from a window over "AXChildren", one batched read of every object.
// Main thread only.
#pragma once

#include <cstdint>

#include "ax/element.h"

namespace linuxbench {

// The number of objects read.
std::int64_t walkTree(const ax::Element& window);

}  // namespace linuxbench
