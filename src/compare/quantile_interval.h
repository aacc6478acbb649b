#pragma once
// The 95 % confidence interval of a percentile within one run, from order statistics: among n answers, the
// ranks l and u with P(l <= B < u) >= 95 % for B ~ Binomial(n, q) bound the true q-quantile; the histogram maps
// them to the lower edge of rank l's bucket and the upper edge of rank u's.
#include <cstdint>

#include "compare/histogram.h"

namespace bm::compare {

// lower 0: no rank bounds the quantile from below; upper n + 1: none from above (too few answers).
struct RankBounds {
  std::uint64_t lower = 0, upper = 0;
};
RankBounds rankBounds(std::uint64_t n, double q);

// In ms; lo 0 or hi infinite where the ranks leave the interval open.
struct Interval {
  double lo = 0, hi = 0;
};

Interval quantileInterval(const Histogram& h, double q);
// The interval of the mean: 1.96 standard errors, the spread from the midpoints; open below two answers.
Interval meanInterval(const Histogram& h);

// What a document without histograms gives: the count and the summary figures.
struct Summary {
  double count = 0, mean = kNoValue, p50 = kNoValue, p90 = kNoValue, p99 = kNoValue, max = kNoValue;
};
// Approximations for such documents: the answer times are taken as spread linearly between p50, p90, p99 and
// the maximum (below p50 with the slope from p50 to p90), and the mean's spread as the wider one that p50..p90
// and p50..p99 imply for a normal distribution.
Interval approximateQuantileInterval(const Summary& s, double q);
Interval approximateMeanInterval(const Summary& s);

}  // namespace bm::compare
