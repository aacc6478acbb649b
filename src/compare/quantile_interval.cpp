/*
 * Finds 95 % intervals, in ms, for quantiles and means of one run's answer times. rankBounds works
 * on the count and the quantile alone; the quantile functions then map its ranks to times, through
 * histogram buckets or through lines drawn between summary figures. The mean functions use a
 * standard error instead. Where the data cannot bound a side, it stays at 0 or infinity, so
 * callers must expect an infinite hi.
 */
#include "compare/quantile_interval.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bm::compare {
namespace {

constexpr double kTail = 0.025;  // each side of a 95 % interval
// Below this many answers the binomial is summed exactly; above, its normal approximation is close enough.
constexpr std::uint64_t kExactUpTo = 20000;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Works in logarithms because the factorials would overflow a double long before kExactUpTo. Needs
// 0 < q < 1, which rankBounds checks first.
double logPmf(std::uint64_t n, std::uint64_t k, double q) {
  const double dn = double(n), dk = double(k);
  return std::lgamma(dn + 1) - std::lgamma(dk + 1) - std::lgamma(dn - dk + 1) + dk * std::log(q) +
         (dn - dk) * std::log1p(-q);
}

}  // namespace

RankBounds rankBounds(std::uint64_t n, double q) {
  RankBounds r{0, n + 1};
  if (n == 0 || !(q > 0 && q < 1)) return r;
  if (n <= kExactUpTo) {
    // P(B < l) <= 2.5 % for the largest l; P(B >= u) <= 2.5 % for the smallest u.
    double below = 0;
    // Each tail is summed from its far end until it passes kTail. For n = 10 and q = 0.5 the sums
    // run 0.001, 0.011, 0.055, so the ranks are 2 and 9. For q = 0.99 the upper rank stays open
    // below 368 answers, since 0.99^n is still above 0.025.
    for (std::uint64_t k = 0; k < n; ++k) {
      below += std::exp(logPmf(n, k, q));
      if (below > kTail) break;
      r.lower = k + 1;
    }
    double above = 0;
    for (std::uint64_t k = n; k >= 1; --k) {
      above += std::exp(logPmf(n, k, q));
      if (above > kTail) break;
      r.upper = k;
    }
    return r;
  }
  const double mean = double(n) * q, sd = std::sqrt(double(n) * q * (1 - q));
  // Rounded outwards, with one more on top because upper is exclusive in the rank rule. For n =
  // 40000 and q = 0.5 the mean is 20000 and sd 100, giving ranks 19804 and 20197.
  const double lo = std::floor(mean - kZ95 * sd), hi = std::ceil(mean + kZ95 * sd) + 1;
  r.lower = lo >= 1 ? static_cast<std::uint64_t>(lo) : 0;
  r.upper = hi <= double(n) ? static_cast<std::uint64_t>(hi) : n + 1;
  return r;
}

Interval quantileInterval(const Histogram& h, double q) {
  if (h.total == 0) return {0, kInf};
  const RankBounds r = rankBounds(h.total, q);
  Interval out{0, kInf};
  if (r.lower >= 1) out.lo = h.atRank(r.lower).lo;
  if (r.upper <= h.total) out.hi = h.atRank(r.upper).hi;
  // The maximum is exact: no rank lies above it.
  if (std::isfinite(h.maxMs) && r.upper <= h.total) out.hi = std::min(out.hi, std::max(h.maxMs, out.lo));
  return out;
}

Interval meanInterval(const Histogram& h) {
  if (h.total < 2) return {0, kInf};
  const double m = h.mean(), half = kZ95 * h.stddev() / std::sqrt(double(h.total));
  // Answer times cannot be negative, so the lower end stops at 0.
  return {std::max(0.0, m - half), m + half};
}

namespace {

// The answer time at fraction p of the answers, from the summary figures.
double summaryAt(const Summary& s, double p) {
  // 0.4 is the distance from 0.5 to 0.9. With p50 100 and p90 180 the slope is 200, so p = 0.25
  // gives 50 and p = 0.7 gives 140.
  const double slope = (s.p90 - s.p50) / 0.4;
  if (p <= 0.5) return std::max(0.0, s.p50 - (0.5 - p) * slope);
  const struct {
    double p, v;
  } knots[] = {{0.5, s.p50}, {0.9, s.p90}, {0.99, s.p99}, {1.0, std::isfinite(s.max) ? s.max : s.p99}};
  for (std::size_t i = 1; i < std::size(knots); ++i)
    if (p <= knots[i].p)
      return knots[i - 1].v + (p - knots[i - 1].p) / (knots[i].p - knots[i - 1].p) * (knots[i].v - knots[i - 1].v);
  return knots[std::size(knots) - 1].v;
}

// The ordering check keeps the slope from going negative and the line from falling between p50 and
// p99.
bool usable(const Summary& s) {
  return s.count >= 1 && std::isfinite(s.p50) && std::isfinite(s.p90) && std::isfinite(s.p99) && s.p90 >= s.p50 &&
         s.p99 >= s.p90;
}

}  // namespace

Interval approximateQuantileInterval(const Summary& s, double q) {
  if (!usable(s)) return {0, kInf};
  const auto n = static_cast<std::uint64_t>(s.count);
  const RankBounds r = rankBounds(n, q);
  Interval out{0, kInf};
  // Rank l covers the fractions (l - 1)/n to l/n. The lower end takes the bottom of its rank and
  // the upper end the top, which widens the interval rather than narrowing it.
  if (r.lower >= 1) out.lo = summaryAt(s, double(r.lower - 1) / double(n));
  if (r.upper <= n) out.hi = summaryAt(s, double(r.upper) / double(n));
  return out;
}

Interval approximateMeanInterval(const Summary& s) {
  if (!usable(s) || s.count < 2 || !std::isfinite(s.mean)) return {0, kInf};
  const double sd = std::max((s.p90 - s.p50) / kZ90, (s.p99 - s.p50) / kZ99);
  const double half = kZ95 * sd / std::sqrt(s.count);
  return {std::max(0.0, s.mean - half), s.mean + half};
}

}  // namespace bm::compare
