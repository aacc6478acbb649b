#pragma once
// The one time base of waits, exchanges, visits and the run report: the steady clock in nanoseconds.
#include <chrono>
#include <cstdint>

namespace bm {

inline std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace bm
