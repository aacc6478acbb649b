#include "data/random_source.h"

#include <chrono>

namespace bm {

int64_t RandomSource::intn(int64_t n) {
  if (n < 1) return 0;
  std::lock_guard lock(mu_);
  return std::uniform_int_distribution<int64_t>(0, n - 1)(engine_);
}

void RandomSource::seed(uint64_t value) {
  std::lock_guard lock(mu_);
  engine_.seed(value);
}

void RandomSource::reseedFromClock() {
  std::lock_guard lock(mu_);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  engine_.seed(pinned_ ? *pinned_ : uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

void RandomSource::pinSeed(std::optional<uint64_t> value) {
  std::lock_guard lock(mu_);
  pinned_ = value;
  if (value) engine_.seed(*value);
}

RandomSource& randomSource() {
  // Process-wide: the one generator that the work items and the bots' searches draw from in turn, under one
  // lock, from the layers below any run (generators, scenarios); tests pin its seed.
  static RandomSource source;
  return source;
}

int64_t randomIntn(int64_t n) { return randomSource().intn(n); }

}  // namespace bm
