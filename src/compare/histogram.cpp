/*
 * Turns bucket numbers of a log-linear scheme into millisecond edges and midpoints, and reads
 * ranks, means and deviations back out of bucket counts. The rank walk adds up counts from the
 * front, so bins must be in ascending order; merging sorts for that reason before it joins equal
 * buckets. Since a bucket stands for its midpoint, results are only as fine as the bucket widths.
 */
#include "compare/histogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bm::compare {

Bin Scheme::bin(std::size_t index) const {
  constexpr double kMsPerNs = 1e-6;
  Bin b;
  if (index == 0) {
    b.hi = std::ldexp(1.0, minExp) * kMsPerNs;
    b.mid = std::ldexp(1.0, minExp - 1) * kMsPerNs;
    return b;
  }
  // An open-ended bucket has no midpoint, so its lower edge stands in and keeps means and
  // quantiles finite.
  if (index >= buckets - 1) {
    b.lo = b.mid = std::ldexp(1.0, maxExp) * kMsPerNs;
    b.hi = std::numeric_limits<double>::infinity();
    return b;
  }
  // With subBits 2 and minExp 10, index 6 gives i = 5, so e = 11, sub = 1 and width = 512 ns: the
  // bucket runs from 2560 to 3072 ns, with 2816 ns as its midpoint.
  const std::size_t i = index - 1;
  const int e = minExp + int(i >> subBits);
  const double width = std::ldexp(1.0, e - subBits);
  const double sub = double(i & ((std::size_t(1) << subBits) - 1));
  const double lower = (std::ldexp(1.0, subBits) + sub) * width;
  b.lo = lower * kMsPerNs;
  b.hi = (lower + width) * kMsPerNs;
  b.mid = (lower + width / 2) * kMsPerNs;
  return b;
}

const Bin& Histogram::atRank(std::uint64_t rank) const {
  std::uint64_t seen = 0;
  for (const Bin& b : bins) {
    seen += b.count;
    if (seen >= rank) return b;
  }
  return bins.back();
}

double Histogram::quantile(double q) const {
  if (total == 0) return kNoValue;
  // 0.5 of 5 answers is 2.5, so rank 3. The small subtraction keeps a product that rounding put
  // just above a whole number from moving up a rank, and q = 0 still gives rank 1.
  const auto rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(q * double(total) - 1e-9)));
  const double v = atRank(rank).mid;
  return std::isfinite(maxMs) ? std::min(v, maxMs) : v;
}

double Histogram::mean() const {
  if (total == 0) return kNoValue;
  double sum = 0;
  for (const Bin& b : bins) sum += b.mid * double(b.count);
  return sum / double(total);
}

double Histogram::stddev() const {
  if (total < 2) return kNoValue;
  const double m = mean();
  double sum = 0;
  for (const Bin& b : bins) sum += (b.mid - m) * (b.mid - m) * double(b.count);
  return std::sqrt(sum / double(total - 1));
}

Histogram merged(const std::vector<const Histogram*>& parts) {
  Histogram out;
  for (const Histogram* h : parts) {
    out.bins.insert(out.bins.end(), h->bins.begin(), h->bins.end());
    out.total += h->total;
    if (std::isfinite(h->maxMs)) out.maxMs = std::isfinite(out.maxMs) ? std::max(out.maxMs, h->maxMs) : h->maxMs;
  }
  // Sorting also brings equal buckets next to each other, which the join below relies on as it
  // looks only at the last one kept.
  std::sort(out.bins.begin(), out.bins.end(), [](const Bin& a, const Bin& b) { return a.mid < b.mid; });
  std::vector<Bin> joined;
  for (const Bin& b : out.bins) {
    if (!joined.empty() && joined.back().mid == b.mid && joined.back().lo == b.lo)
      joined.back().count += b.count;
    else
      joined.push_back(b);
  }
  out.bins = std::move(joined);
  return out;
}

}  // namespace bm::compare
