// The comparison's statistics on their own: built and tested without any document or page.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "compare/histogram.h"
#include "compare/quantile_interval.h"
#include "compare/rank_shift.h"
#include "compare/statistics.h"

namespace bm::compare {
namespace {

TEST(Statistics, MeanSpreadAndMiddle) {
  const struct {
    std::vector<double> v;
    double mean, stddev, median;
  } cases[] = {
      {{}, kNoValue, kNoValue, kNoValue},
      {{4}, 4, kNoValue, 4},
      {{1, 2, 3, 10}, 4, std::sqrt(50.0 / 3), 2.5},
      {{5, 1, 3}, 3, 2, 3},
  };
  auto same = [](double want, double got) {
    return std::isnan(want) ? std::isnan(got) : std::fabs(want - got) < 1e-12;
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(same(c.mean, mean(c.v))) << c.v.size();
    EXPECT_TRUE(same(c.stddev, stddev(c.v))) << c.v.size();
    EXPECT_TRUE(same(c.median, median(c.v))) << c.v.size();
  }
  // Each group about its own mean: a shift between them is no spread.
  EXPECT_DOUBLE_EQ(pooledStddev({1, 3}, {101, 103}), std::sqrt(2.0));
  EXPECT_TRUE(std::isnan(pooledStddev({1}, {2})));
}

TEST(Statistics, APercentileIntervalFromAHandMadeHistogram) {
  // 100 answers, ten to each 1 ms bucket from 0 to 10 ms: the p50's ranks 40 and 61 lie in buckets 3 and 6.
  Histogram h;
  for (int i = 0; i < 10; ++i) h.bins.push_back({double(i), double(i + 1), i + 0.5, 10});
  h.total = 100;
  const Interval p50 = quantileInterval(h, 0.5);
  EXPECT_EQ(p50.lo, 3);
  EXPECT_EQ(p50.hi, 7);
  // No rank bounds the p99 of 100 answers from above.
  EXPECT_TRUE(std::isinf(quantileInterval(h, 0.99).hi));
}

TEST(RankShift, ExactForFewRuns) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::vector<double> base, next;
    double p, estimate, lo, hi;
  } cases[] = {
      // Four against four, all apart: the most extreme of 70 arrangements, both ways.
      {{1, 2, 3, 4}, {11, 12, 13, 14}, 2.0 / 70, 10, 7, 13},
      // Three against three can never be significant at 5 %: the interval stays open.
      {{1, 2, 3}, {11, 12, 13}, 2.0 / 20, 10, -inf, inf},
      // Interleaved: no shift.
      {{1, 3, 5, 7}, {2, 4, 6, 8}, 48.0 / 70, 1, -5, 7},
  };
  for (const auto& c : cases) {
    const Shift s = rankShift(c.base, c.next, 0.05);
    EXPECT_NEAR(s.p, c.p, 1e-3);
    EXPECT_DOUBLE_EQ(s.estimate, c.estimate);
    EXPECT_EQ(s.lo, c.lo);
    EXPECT_EQ(s.hi, c.hi);
  }
  EXPECT_EQ(runsForRankTest(0.05), 4);
}

}  // namespace
}  // namespace bm::compare
