#include "util/allocator.h"

#include <malloc.h>

namespace bm {

// Bodies of ~100 KB are allocated and freed by every thread all the time. With glibc's defaults each free
// at the top of a thread's heap gives the pages back and the next body faults them in again, which costs
// more than the exchange itself; keeping a little slack per heap removes that churn.
// A few heaps are enough for 53 threads whose work is mostly waiting; each heap keeps its slack, so their
// number bounds the memory the slack costs. Blocks of a MiB and more (a user's whole reservation listing,
// its records and their texts) are mapped apart and returned whole when freed: kept in the shared heaps,
// they left holes that raised the peak memory of a run by a sixth.
void tuneAllocator() {
  mallopt(M_ARENA_MAX, 4);
  mallopt(M_TRIM_THRESHOLD, 2 << 20);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace bm
