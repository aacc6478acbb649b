#pragma once
// The allocator's settings for a process that moves ~100 KB bodies on a few dozen threads; set once, first.

namespace bm {

void tuneAllocator();

}  // namespace bm
