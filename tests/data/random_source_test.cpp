/*
 * Checks the random source for the range and spread of its draws, for repeatable shuffles under a
 * pinned seed, and for use by several threads at once.
 */
#include "data/random_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>

namespace bm {
namespace {

TEST(RandomSource, DrawsCoverTheRangeAndNothingElse) {
  RandomSource r;
  r.seed(7);
  std::vector<int> seen(8, 0);
  for (int i = 0; i < 8000; ++i) {
    const int64_t v = r.intn(8);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 8);
    ++seen[size_t(v)];
  }
  // The standard deviation is about 30, so 800 leaves ample room, and the fixed seed gives the
  // same counts on each run.
  for (int c : seen) EXPECT_GT(c, 800);  // roughly uniform: 1000 expected each
  EXPECT_EQ(r.intn(1), 0);
  // An empty range gives 0 instead of failing, so the result is no valid index into an empty list.
  EXPECT_EQ(r.intn(0), 0);
}

TEST(RandomSource, APinnedSeedMakesClockReseedsRepeatable) {
  RandomSource r;
  r.pinSeed(42);
  auto run = [&] {
    r.reseedFromClock();
    std::vector<int> v(50);
    std::iota(v.begin(), v.end(), 0);
    r.shuffle(v);
    return v;
  };
  // Each run reseeds first, and with the pin in place both start from the same state.
  const auto a = run(), b = run();
  EXPECT_EQ(a, b);
  auto sorted = a;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> identity(50);
  std::iota(identity.begin(), identity.end(), 0);
  EXPECT_EQ(sorted, identity);  // a permutation
  EXPECT_NE(a, identity);

  r.pinSeed(std::nullopt);
  EXPECT_NE(run(), a);  // the clock again
}

TEST(RandomSource, SharedByParallelDrawers) {
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([] {
      for (int i = 0; i < 2000; ++i) ASSERT_LT(randomIntn(8), 8);
    });
  std::vector<int> v(1000);
  for (int i = 0; i < 20; ++i) {
    // The reseeding and shuffling run on the shared source while the four threads are still
    // drawing from it.
    randomSource().reseedFromClock();
    randomSource().shuffle(v);
  }
  for (auto& t : ts) t.join();
}

}  // namespace
}  // namespace bm
