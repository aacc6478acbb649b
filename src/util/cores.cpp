#include "util/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace bm {

int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  // More CPUs than a cpu_set_t holds: the machine's count is the best left (0 when unknown).
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace bm
