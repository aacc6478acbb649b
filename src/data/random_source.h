#pragma once
// The process-wide pseudo-random generator: uniform draws and shuffles under its own lock, shared by the
// work-item generators and, from parallel tasks, by the browsing scenarios.
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace bm {

class RandomSource {
 public:
  // A draw from 0 to n-1, each equally likely; 0 when n < 1.
  int64_t intn(int64_t n);
  void seed(uint64_t value);
  // Reseeds from the clock in nanoseconds, or with the pinned seed when a test pinned one.
  void reseedFromClock();
  // Makes every later clock reseed use `value` (nullopt: the clock again), and seeds with it now.
  void pinSeed(std::optional<uint64_t> value);

  // Fisher–Yates, all draws under one hold of the lock.
  template <class T>
  void shuffle(std::vector<T>& list) {
    std::lock_guard lock(mu_);
    for (size_t i = list.size(); i > 1; --i) {
      const size_t j = std::uniform_int_distribution<size_t>(0, i - 1)(engine_);
      if (j != i - 1) std::swap(list[i - 1], list[j]);
    }
  }

 private:
  std::mutex mu_;
  std::mt19937_64 engine_{std::random_device{}()};
  std::optional<uint64_t> pinned_;
};

RandomSource& randomSource();
// A draw below n from the process-wide generator.
int64_t randomIntn(int64_t n);

}  // namespace bm
