/*
 * Small statistics over vectors of figures, with NaN for too little data, so callers test the
 * result with isfinite instead of checking sizes.
 */
#include "compare/statistics.h"

#include <algorithm>
#include <cmath>

namespace bm::compare {
namespace {

double squaresAboutMean(const std::vector<double>& v) {
  const double m = mean(v);
  double sum = 0;
  for (double x : v) sum += (x - m) * (x - m);
  return sum;
}

}  // namespace

double mean(const std::vector<double>& v) {
  if (v.empty()) return kNoValue;
  double m = 0;
  // Dividing each term first keeps the running sum from overflowing on large values.
  for (double x : v) m += x / double(v.size());
  return m;
}

double stddev(const std::vector<double>& v) {
  if (v.size() < 2) return kNoValue;
  return std::sqrt(squaresAboutMean(v) / double(v.size() - 1));
}

double median(std::vector<double> v) {
  if (v.empty()) return kNoValue;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double pooledStddev(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t n = a.size() + b.size();
  if (n < 3 || a.empty() || b.empty()) return kNoValue;
  // Two means are estimated, hence n - 2. For {1, 3} and {10, 14} the squares are 2 + 8, giving
  // sqrt(10 / 2) = 2.24.
  return std::sqrt((squaresAboutMean(a) + squaresAboutMean(b)) / double(n - 2));
}

}  // namespace bm::compare
