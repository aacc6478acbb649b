#include "compare/rank_shift.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace bm::compare {
namespace {

// How many of the C(m+n, m) arrangements of two groups give each value of U = 0 .. m*n.
std::vector<double> countsOfU(std::size_t m, std::size_t n) {
  // f[i][j][u]: arrangements of i and j items with U = u; built up one item at a time.
  std::vector<std::vector<std::vector<double>>> f(m + 1, std::vector<std::vector<double>>(n + 1));
  for (std::size_t i = 0; i <= m; ++i)
    for (std::size_t j = 0; j <= n; ++j) {
      f[i][j].assign(i * j + 1, 0);
      if (i == 0 || j == 0) {
        f[i][j][0] = 1;
        continue;
      }
      // The largest item belongs to the first group (it beats all j of the second) or to the second.
      for (std::size_t u = 0; u <= i * j; ++u) {
        if (u >= j && u - j < f[i - 1][j].size()) f[i][j][u] += f[i - 1][j][u - j];
        if (u < f[i][j - 1].size()) f[i][j][u] += f[i][j - 1][u];
      }
    }
  return f[m][n];
}

}  // namespace

Shift rankShift(const std::vector<double>& base, const std::vector<double>& next, double error) {
  Shift s;
  const std::size_t m = next.size(), n = base.size();
  if (m == 0 || n == 0) return s;
  std::vector<double> differences;
  double u = 0;  // pairs where NEW is above BASE, ties counting a half
  for (double a : next)
    for (double b : base) {
      differences.push_back(a - b);
      u += a > b ? 1 : a == b ? 0.5 : 0;
    }
  std::sort(differences.begin(), differences.end());
  const std::size_t mn = differences.size();
  s.estimate = median(differences);

  const std::vector<double> counts = countsOfU(m, n);
  double total = 0;
  for (double c : counts) total += c;
  auto below = [&](double x) {  // P(U <= x)
    double p = 0;
    for (std::size_t k = 0; k < counts.size() && double(k) <= x + 1e-9; ++k) p += counts[k];
    return p / total;
  };
  const double lower = below(u), upper = 1 - below(u - 1);
  s.p = std::min(1.0, 2 * std::min(lower, upper));

  // The interval between the c-th smallest and c-th largest difference, c the largest with P(U < c) <= error/2.
  std::size_t c = 0;
  while (c < mn / 2 && below(double(c)) <= error / 2) ++c;
  const double inf = std::numeric_limits<double>::infinity();
  s.lo = c ? differences[c - 1] : -inf;
  s.hi = c ? differences[mn - c] : inf;
  return s;
}

int runsForRankTest(double error) {
  for (int k = 2; k < 20; ++k) {
    const std::vector<double> counts = countsOfU(std::size_t(k), std::size_t(k));
    double total = 0;
    for (double c : counts) total += c;
    if (2 * counts[0] / total <= error) return k;
  }
  return 20;
}

}  // namespace bm::compare
