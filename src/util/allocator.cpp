#include "util/allocator.h"

#include <malloc.h>

#include <algorithm>

#include "util/cores.h"

namespace bm {

// Bodies of ~100 KB, and a user's reservation listing with its records (hundreds of KB), are allocated and
// freed by every thread all the time. Each page a heap gives back to the system faults in again at its next
// use, which costs more than decoding what is written to it, so every heap keeps up to 8 MiB of free memory
// at its top. The heaps' number bounds what that slack costs: one per core is enough for threads whose work
// is mostly waiting. On 2 cores a run's page faults fell from ~600,000 to ~70,000 at the same peak memory;
// 16 MiB saved a few per cent more CPU but took the peak past 64 MiB.
// Blocks of a MiB and more are mapped apart and returned whole when freed: kept in the shared heaps, they
// left holes that raised the peak memory of a run by a sixth.
void tuneAllocator() {
  mallopt(M_ARENA_MAX, std::clamp(usableCores(), 2, 4));
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace bm
