#pragma once

namespace bm {

// The cores this process may run on (its CPU affinity, which taskset and a container's CPU set narrow), at
// least 1. The one count that the loops, the decoding workspaces, the allocator's heaps and the saturation
// watch derive from.
int usableCores();

}  // namespace bm
