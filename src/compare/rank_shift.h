#pragma once
// Two groups of runs compared by rank (Mann-Whitney), exact for the few runs a comparison has: no
// assumption about how a figure spreads between runs, and an honest "too few runs" when no arrangement of
// so few could be significant.
#include <vector>

#include "compare/histogram.h"

namespace bm::compare {

struct Shift {
  double estimate = kNoValue;     // Hodges-Lehmann: the median of all NEW - BASE differences
  double lo = kNoValue, hi = kNoValue;  // its interval; -inf and +inf when too few runs bound it
  double p = kNoValue;            // two-sided, for "no shift"
};

// `error`: two-sided, the chance that the interval misses the true shift.
Shift rankShift(const std::vector<double>& base, const std::vector<double>& next, double error);

// The fewest runs a side, both sides alike, at which perfectly separated runs reach `error`.
int runsForRankTest(double error);

}  // namespace bm::compare
